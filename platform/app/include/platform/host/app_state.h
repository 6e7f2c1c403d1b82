// SPDX-License-Identifier: MIT
// Shared state of a running application; private to the platform.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "platform/context.h"
#include "platform/host/command_host.h"
#include "platform/invoke_intake.h"
#include "platform/window.h"

namespace platform {

// One window of the application: its description, the URL it started from and
// the native window. Receives the web view's events.
class WindowEntry final : public WebViewEvents {
 public:
  WindowEntry(AppState& app, WindowSpec spec, std::string start_url)
      : app_(app), spec_(std::move(spec)), start_url_(std::move(start_url)) {}

  bool navigation_starting(std::string_view target_url) override;
  AppLocalResponse local_request(std::string_view request_url) override;
  void invoke_message(InvokePost post, std::string_view page_url) override;
  void document_changed() override;
  void closed() override;

  AppState& app_;
  WindowSpec spec_;
  std::string start_url_;
  std::unique_ptr<BackendWindow> native;
  InvokeBudget invoke_budget;  // of the window's one web view
};

struct AppState : std::enable_shared_from_this<AppState> {
  AppState(ShellContext shell_context, std::string key, std::unique_ptr<Backend> native_backend)
      : context(std::move(shell_context)),
        invoke_key(std::move(key)),
        backend(std::move(native_backend)) {}

  ShellContext context;
  const std::string invoke_key;  // per run; pages must present it on the invoke channel
  std::unique_ptr<Backend> backend;
  // The invoke channel and the core command groups, in registration order.
  std::unique_ptr<CommandState> commands;
  // Declared after the backend so that windows go first.
  std::map<std::string, std::unique_ptr<WindowEntry>, std::less<>> windows;
};

// The one way an application is put together, for the shell's builder, the
// fake backend's tests and the fuzzers alike: the backend started on
// `context`, then `groups` (and channel-data) on the invoke channel with the
// context's permission table. No window yet, and no event loop.
Result<std::shared_ptr<AppState>> assemble_app(ShellContext context, std::string invoke_key,
                                               std::unique_ptr<Backend> backend,
                                               std::span<const CommandGroup> groups);

// Creates a window with its web view and records it under its label.
Result<WindowHandle> create_window(const std::shared_ptr<AppState>& app, WindowSpec spec);

}  // namespace platform
