// SPDX-License-Identifier: MIT
// A running application on the fake backend, with the core command groups,
// and a way to call their handlers as a page would, past the gate.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fake_backend.h"
#include "platform/host/app_state.h"
#include "platform/host/command_host.h"

namespace platform::testing {

class FakeApp {
 public:
  FakeApp();
  explicit FakeApp(ShellConfig config, ShellPackageInfo package = {});

  // Opens a window (with its web view of the same label) on the fake backend.
  FakeWindow& open_window(std::string label, std::string title = "");

  // Runs `key` ("group|command") for the page `page_token` of web view `webview`.
  // Like a message on the channel, the call tells which document the web view
  // shows: what was kept for another one goes.
  CommandResult call(std::string_view key, const nlohmann::json& payload = nlohmann::json::object(),
                     std::string_view webview = "main", std::string_view page_token = PAGE);

  // The same, expecting success; the answer, or null after a failed expectation.
  nlohmann::json ok(std::string_view key, const nlohmann::json& payload = nlohmann::json::object(),
                    std::string_view webview = "main");
  // The same, expecting failure; its description, or "ok".
  std::string error(std::string_view key, const nlohmann::json& payload = nlohmann::json::object(),
                    std::string_view webview = "main");

  static constexpr std::string_view PAGE = "0123456789abcdef";

 private:
  FakeApp(ShellConfig config, ShellPackageInfo package, std::unique_ptr<FakeBackend> owned);

 public:
  FakeBackend& backend;  // owned by the application
  std::shared_ptr<AppState> app;
};

// What the host handed to pages of `window` through evaluate_script: for
// each answer or callback, {"page", "callback", "answer"}. Other scripts are
// left out.
std::vector<nlohmann::json> deliveries(const FakeWindow& window);

}  // namespace platform::testing
