// SPDX-License-Identifier: MIT
// libFuzzer target: the invoke channel's host end (decoder, key check, origin
// classification and permission gate) on any page URL and message body.
// Input: the page's URL, a newline, then the message as posted.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "platform/app_local.h"
#include "platform/command_groups.h"
#include "platform/invoke_channel.h"
#include "platform/permissions.h"

namespace {

using namespace platform;

constexpr std::string_view KEY = "fuzzkey0123456789abc";

void check(bool condition) {
  if (!condition) std::abort();
}

PagePermissionTable grant() {
  PagePermissionTable table;
  for (std::string_view key : {"plugin:window|title", "plugin:app|name", "plugin:menu|new",
                               "plugin:image|rgba", "plugin:event|listen", "plugin:tray|new"}) {
    table.allowed[std::string(key)] = {{EntryOrigin::local(), {"main"}, {}, std::nullopt}};
  }
  table.denied["plugin:app|name"] = {{EntryOrigin::remote("https://*"), {}, {}, std::nullopt}};
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const InvokeChannel channel(std::string(KEY), grant(), LINUX_APP_LOCAL_ORIGIN);
  static const std::vector<CommandGroup> groups = channel_command_groups();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string_view page_url =
      newline == std::string_view::npos ? "" : input.substr(0, newline);
  const std::string_view body =
      newline == std::string_view::npos ? input : input.substr(newline + 1);

  for (std::string_view label : {"main", "other"}) {
    ChannelStep step = channel.receive(body, {label, label, page_url}, groups);
    if (auto* call = std::get_if<Call>(&step)) {
      // Only a local page in "main" with the key gets through, to a group
      // that exists, with a command key of that group.
      auto parsed = url::parse(page_url);
      check(label == "main" && parsed &&
            classify_origin(*parsed, LINUX_APP_LOCAL_ORIGIN).kind == OriginClass::Local);
      check(call->message.invoke_key == KEY);
      check(call->message.command_key ==
            "plugin:" + call->target.group + "|" + call->target.command);
      const CommandEntry* entry = find_command(groups, call->target.group, call->target.command);
      check(entry != nullptr && entry->run == call->target.handler && entry->run != nullptr);
      check(call->message.payload.is_object());
      check(call->message.page_token.size() == PAGE_TOKEN_LENGTH);
    } else if (auto* answer = std::get_if<Answer>(&step)) {
      check(!answer->outcome);
      (void)delivery_script(answer->page_token, answer->callback, encode_answer(answer->outcome));
    }
  }
  return 0;
}
