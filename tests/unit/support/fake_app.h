// SPDX-License-Identifier: MIT
// A running application on the fake backend, with the core command layer,
// and a way to call commands as a page would, through intake and gate.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "command_host.h"
#include "fake_backend.h"
#include "page_calls.h"
#include "platform/app_state.h"

namespace platform::testing {

class FakeApp {
 public:
  FakeApp();
  explicit FakeApp(ShellConfig config, ShellPackageInfo package = {});

  // Opens a window (with its web view of the same label) on the fake backend.
  FakeWindow& open_window(std::string label, std::string title = "");

  // Runs `key` ("group|command") from the page `page_token` of web view
  // `webview`, whose window is opened first when it is not open. Like any
  // message on the channel, the call tells which document the web view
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
  CommandState& commands;
};

}  // namespace platform::testing
