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
      app(assembled(std::move(owned), std::move(config), std::move(package))),
      commands(command_state(*app)) {}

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
  FakeWindow* window = backend.window(webview);
  if (window == nullptr) window = &open_window(std::string(webview));
  return call_as_page(*window, app->invoke_key, key, payload, page_token);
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
