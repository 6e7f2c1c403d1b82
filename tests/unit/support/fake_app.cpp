// SPDX-License-Identifier: MIT
#include "fake_app.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "assembled_app.h"

namespace platform::testing {

namespace {

ShellConfig fake_config() {
  ShellConfig config;
  config.app_identifier = "com.example.fake";
  return config;
}

}  // namespace

FakeApp::FakeApp() : FakeApp(fake_config()) {}

FakeApp::FakeApp(ShellConfig config, ShellPackageInfo package)
    : FakeApp(std::move(config), std::move(package), std::make_unique<FakeBackend>()) {}

FakeApp::FakeApp(ShellConfig config, ShellPackageInfo package, std::unique_ptr<FakeBackend> owned)
    : backend(*owned),
      app(assembled(
          ShellContext(std::move(config), std::move(package), EmbeddedContent{}, std::nullopt, {}),
          std::move(owned))) {}

FakeWindow& FakeApp::open_window(std::string label, std::string title) {
  WindowSpec spec;
  spec.label = label;
  spec.title = std::move(title);
  spec.url = AppPath{"/index.html"};
  auto created = create_window(app, std::move(spec));
  EXPECT_TRUE(created) << (created ? "" : created.error().description);
  FakeWindow* window = backend.window(label);
  if (window == nullptr) throw std::logic_error("no window " + label);
  return *window;
}

CommandResult FakeApp::call(std::string_view key, const nlohmann::json& payload,
                            std::string_view webview, std::string_view page_token) {
  const auto bar = key.find('|');
  const CommandEntry* entry =
      find_command(app->commands->groups, key.substr(0, bar), key.substr(bar + 1));
  CommandHandler handler = entry == nullptr ? nullptr : entry->run;
  if (handler == nullptr) return fail("no handler for " + std::string(key));
  auto& tokens = app->commands->page_tokens;
  if (auto shown = tokens.find(webview); shown != tokens.end() && shown->second != page_token) {
    forget_page(*app, webview);
  }
  tokens[std::string(webview)] = page_token;
  CommandCall context{*app, std::string(webview), std::string(webview), std::string(page_token),
                      payload};
  return run_handler(handler, context);
}

nlohmann::json FakeApp::ok(std::string_view key, const nlohmann::json& payload,
                           std::string_view webview) {
  CommandResult result = call(key, payload, webview);
  EXPECT_TRUE(result) << key << ": " << (result ? "" : result.error().description);
  return result ? *result : nlohmann::json();
}

std::string FakeApp::error(std::string_view key, const nlohmann::json& payload,
                           std::string_view webview) {
  CommandResult result = call(key, payload, webview);
  return result ? "ok" : result.error().description;
}

std::vector<nlohmann::json> deliveries(const FakeWindow& window) {
  // A delivery reads `<PREFIX>"page",callback,answer<SUFFIX>`.
  constexpr std::string_view PREFIX = "(function(c){if(c)c.deliver(";
  constexpr std::string_view SUFFIX = ");})(window[";
  std::vector<nlohmann::json> found;
  for (const std::string& script : window.scripts) {
    const std::size_t end = script.rfind(SUFFIX);
    if (!script.starts_with(PREFIX) || end == std::string::npos) continue;
    const std::string_view arguments =
        std::string_view(script).substr(PREFIX.size(), end - PREFIX.size());
    const auto parts = nlohmann::json::parse("[" + std::string(arguments) + "]");
    found.push_back({{"page", parts.at(0)}, {"callback", parts.at(1)}, {"answer", parts.at(2)}});
  }
  return found;
}

}  // namespace platform::testing
