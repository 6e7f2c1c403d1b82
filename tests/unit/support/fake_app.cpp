// SPDX-License-Identifier: MIT
#include "fake_app.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "platform/command_groups.h"

namespace platform::testing {

namespace {

ShellConfig fake_config() {
  ShellConfig config;
  config.app_identifier = "com.example.fake";
  return config;
}

}  // namespace

FakeApp::FakeApp() : FakeApp(fake_config()) {}

FakeApp::FakeApp(ShellConfig config)
    : FakeApp(std::move(config), std::make_unique<FakeBackend>()) {}

FakeApp::FakeApp(ShellConfig config, std::unique_ptr<FakeBackend> owned)
    : backend(*owned),
      app(std::make_shared<AppState>(
          ShellContext(std::move(config), {}, EmbeddedContent{}, std::nullopt, {}), "key",
          std::move(owned))) {
  EXPECT_TRUE(app->backend->start(app->context));
  app->commands =
      std::make_unique<CommandState>(app->invoke_key, app->context.take_permissions(),
                                     app->backend->local_origin(), core_command_groups());
}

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
  CommandHandler handler = app->commands->registry.find(key.substr(0, bar), key.substr(bar + 1));
  if (handler == nullptr) return fail("no handler for " + std::string(key));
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

}  // namespace platform::testing
