// SPDX-License-Identifier: MIT
// The narrow interface every window-system backend implements. One backend is
// compiled in, chosen in CMake; its state stays opaque to the portable core.
// Backends apply decisions; the core (and through it the shell) makes them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/app_local.h"
#include "platform/context.h"
#include "platform/result.h"
#include "platform/window.h"

namespace platform::backend {

struct Loop;    // the event loop and window-system integration, defined per backend
struct Window;  // one native window with its web view, defined per backend

struct Deleter {
  void operator()(Loop* loop) const noexcept;
  void operator()(Window* window) const noexcept;
};
using LoopPtr = std::unique_ptr<Loop, Deleter>;
using WindowPtr = std::unique_ptr<Window, Deleter>;

// What a web view reports to the core. Called on the loop's thread only.
class WebViewEvents {
 public:
  virtual ~WebViewEvents() = default;
  // Whether the rule lets the main frame show `target_url` (first load, link,
  // script, redirect hop). Pure: the backend may ask for a target before it
  // knows whether the main frame or a frame navigates, and acts on a false
  // answer only for the main frame.
  virtual bool navigation_starting(std::string_view target_url) = 0;
  // A request of the app-local scheme, with its full URL; the answer goes to the engine as it is.
  virtual AppLocalResponse local_request(std::string_view request_url) = 0;
  // A message the page posted on the invoke channel, with the URL of the sending page.
  virtual void invoke_message(std::string_view body, std::string_view page_url) = 0;
  // A new document has committed in the main frame. What the core keeps for the
  // document before it (listeners, callbacks, menus) goes.
  virtual void document_changed() {}
  // The user closed the window; the native window is already destroyed.
  virtual void closed() = 0;
};

// 1. Creates the event loop and window-system integration on the calling thread.
//    The context outlives the loop.
Result<LoopPtr> create_loop(const ShellContext& context);

// 2. Runs the loop on the calling thread; on_ready runs once, from inside the
//    loop, when it is ready. Returns the exit code given to quit_loop.
int run_loop(Loop& loop, std::move_only_function<void()> on_ready);

// 3. Makes run_loop return with exit_code once the current callback is done.
void quit_loop(Loop& loop, int exit_code);

// 4. Creates a visible window with its web view, registers scripts, handlers and
//    the app-local scheme, then starts loading start_url. New-window requests of
//    the page are always refused; nothing is ever opened outside the program.
//    events outlives the window.
Result<WindowPtr> create_window(Loop& loop, const WindowSpec& spec, std::string_view start_url,
                                WebViewEvents& events);

// 5. Runs a script in the main frame of the window's web view (host-to-page answers).
Result<void> evaluate_script(Window& window, std::string_view source);

// 6. How this backend exposes the app-local scheme to its web views.
const AppLocalOrigin& local_origin();

// 7. The running executable's full path, when the system can tell.
std::optional<std::filesystem::path> executable_path();

// 8. Sets a variable of the process environment.
Result<void> set_environment_variable(std::string_view name, const std::filesystem::path& value);

}  // namespace platform::backend
