// SPDX-License-Identifier: MIT
#include "page_calls.h"

#include <optional>
#include <span>
#include <string>
#include <utility>

#include "platform/command_groups.h"
#include "platform/invoke_gate.h"
#include "platform/invoke_key.h"

namespace platform::testing {
namespace {

using nlohmann::json;

// Far above the small ids tests give their own page functions.
std::uint64_t next_callback = std::uint64_t{1} << 40;

std::vector<json> deliveries_in(std::span<const std::string> scripts) {
  // A delivery reads `<PREFIX>"page",callback,answer<SUFFIX>`.
  constexpr std::string_view PREFIX = "(function(c){if(c)c.deliver(";
  constexpr std::string_view SUFFIX = ");})(window[";
  std::vector<json> found;
  for (const std::string& script : scripts) {
    const std::size_t end = script.rfind(SUFFIX);
    if (!script.starts_with(PREFIX) || end == std::string::npos) continue;
    const std::string_view arguments =
        std::string_view(script).substr(PREFIX.size(), end - PREFIX.size());
    const auto parts = json::parse("[" + std::string(arguments) + "]");
    found.push_back({{"page", parts.at(0)}, {"callback", parts.at(1)}, {"answer", parts.at(2)}});
  }
  return found;
}

CommandResult post(FakeWindow& window, std::string_view invoke_key, std::string_view cmd,
                   const json& payload, std::string_view page_token) {
  const std::uint64_t callback = next_callback++;
  json message_object{
      {"cmd", cmd}, {"callback", callback}, {"key", invoke_key}, {"page", page_token}};
  // A page that passes no arguments sends no payload; `{}` in a test is null.
  if (!payload.is_null()) message_object["payload"] = payload;
  const std::string text = std::string(invoke_key) + message_object.dump();
  InvokePost message;
  message.head = text.substr(0, INVOKE_KEY_LENGTH);
  message.length = text.size();  // at least as many bytes as UTF-16 units
  message.read = [text]() -> std::optional<std::string> { return text; };
  const std::size_t before = window.scripts.size();
  FakeBackend& backend = window.backend;
  const std::string label = window.spec.label;
  window.events.invoke_message(std::move(message), window.start_url);
  // The call may have closed the window, and with it the page.
  FakeWindow* still = backend.window(label);
  if (still != &window) return fail("no answer: the window closed");
  // The page script takes its answer; what else was delivered stays on record.
  std::optional<json> answer;
  for (auto script = window.scripts.begin() + static_cast<std::ptrdiff_t>(before);
       script != window.scripts.end(); ++script) {
    const std::vector<json> delivered = deliveries_in(std::span(&*script, 1));
    if (!delivered.empty() && delivered[0]["page"] == page_token &&
        delivered[0]["callback"] == callback) {
      answer = delivered[0]["answer"];
      window.scripts.erase(script);
      break;
    }
  }
  if (!answer) return fail("no answer");
  if (!answer->value("ok", false)) return fail(answer->value("error", std::string()));
  if (!answer->contains("queued")) return answer->value("value", json());
  // Too long for one delivery: fetched in pieces.
  std::string text_of_value;
  for (;;) {
    CommandResult piece =
        post(window, invoke_key, command_key(CHANNEL_DATA_GROUP, CHANNEL_DATA_COMMAND),
             json{{"id", (*answer)["queued"]}}, page_token);
    if (!piece) return piece;
    text_of_value += (*piece)["data"].get<std::string>();
    if (!(*piece)["more"].get<bool>()) break;
  }
  return json::parse(text_of_value);
}

}  // namespace

PagePermissionTable full_grant() {
  PagePermissionTable table;
  for (const CommandGroup& group : channel_command_groups()) {
    for (const CommandEntry& entry : group.commands) {
      table.allowed[command_key(group.name, entry.name)].push_back(
          {EntryOrigin::local(), {"*"}, {"*"}, std::nullopt});
    }
  }
  return table;
}

CommandResult call_as_page(FakeWindow& window, std::string_view invoke_key, std::string_view key,
                           const json& payload, std::string_view page_token) {
  return post(window, invoke_key, std::string(PLUGIN_PREFIX) + std::string(key), payload,
              page_token);
}

std::vector<json> deliveries(const FakeWindow& window) { return deliveries_in(window.scripts); }

}  // namespace platform::testing
