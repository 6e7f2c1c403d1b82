// SPDX-License-Identifier: MIT
// A running application: its windows, its backend and its command layer.
// For the platform's own layers and their tests; the shell sees `App`.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"
#include "platform/backend.h"
#include "platform/context.h"
#include "platform/window.h"

namespace platform {

struct AppState;

// The command layer (platform/commands) as the application sees it: every
// post a web view makes on the invoke channel goes to message(), and the
// other calls tell it what happened to windows and documents.
class CommandHost {
 public:
  virtual ~CommandHost() = default;
  virtual void message(std::string_view webview, InvokePost post, std::string_view page_url) = 0;
  virtual void window_created(const std::string& label) = 0;
  virtual void document_changed(const std::string& webview) = 0;
  virtual void window_closed(const std::string& label) = 0;
  // Whether the document of `webview` listens for drag events, and such an
  // event for it.
  virtual bool takes_drops(std::string_view webview) = 0;
  virtual void drag(std::string_view webview, const DragEvent& event) = 0;
};

// One window of the application: its description, the URL it started from and
// the native window. Receives the web view's events.
class WindowEntry final : public WebViewEvents {
 public:
  WindowEntry(AppState& app, WindowSpec spec, std::string start_url)
      : app_(app), spec_(std::move(spec)), start_url_(std::move(start_url)) {}

  bool navigation_starting(std::string_view target_url) override;
  bool document_trusted(std::string_view document_url) override;
  AppLocalResponse local_request(std::string_view request_url) override;
  void invoke_message(InvokePost post, std::string_view page_url) override;
  void document_changed() override;
  bool takes_drops() override;
  void drag(const DragEvent& event) override;
  void closed() override;

  AppState& app_;
  WindowSpec spec_;
  std::string start_url_;
  std::unique_ptr<BackendWindow> native;
};

struct AppState : std::enable_shared_from_this<AppState> {
  AppState(ShellContext shell_context, std::string key, std::unique_ptr<Backend> native_backend)
      : context(std::move(shell_context)),
        invoke_key(std::move(key)),
        backend(std::move(native_backend)) {}

  ShellContext context;
  const std::string invoke_key;  // per run; pages must present it on the invoke channel
  std::unique_ptr<Backend> backend;
  std::unique_ptr<CommandHost> commands;
  // Declared after the backend so that windows go first.
  std::map<std::string, std::unique_ptr<WindowEntry>, std::less<>> windows;
};

// The one way an application is put together, for the shell's builder, the
// fake backend's tests and the fuzzers alike: the backend started on
// `context`, then the command layer made by `commands`. No window yet, and no
// event loop.
Result<std::shared_ptr<AppState>> assemble_app(ShellContext context, std::string invoke_key,
                                               std::unique_ptr<Backend> backend,
                                               CommandLayer commands);

// Creates a window with its web view and records it under its label.
Result<WindowHandle> create_window(const std::shared_ptr<AppState>& app, WindowSpec spec);

}  // namespace platform
