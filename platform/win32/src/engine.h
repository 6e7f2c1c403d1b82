// SPDX-License-Identifier: MIT
// The web view engine inside a native window. One implementation is compiled
// in: the WebView2 binding where its SDK is available, otherwise one that
// refuses to create a web view.
#pragma once

#include <windows.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app_local.h"
#include "platform/backend.h"
#include "platform/result.h"
#include "platform/window.h"
#include "runtime.h"

namespace platform::win32 {

struct EngineOptions {
  HWND parent = nullptr;
  CreateEnvironmentFn* create_environment = nullptr;  // from the runtime's loader
  const WindowSpec* spec = nullptr;
  std::string_view start_url;
  WebViewEvents* events = nullptr;
  const AppLocalOrigin* local_origin = nullptr;
  std::optional<std::filesystem::path> user_data_folder;  // none: the engine's default
  std::wstring language;                                  // locale name, may be empty
  const bool* abandon = nullptr;  // becomes true when the window is to close meanwhile
  bool* busy =
      nullptr;  // set while the engine runs a loop of its own (recreation, a dialog): closing waits
};

class Engine {
 public:
  virtual ~Engine() = default;
  // The parent's client area changed size.
  virtual void resize(const RECT& client) = 0;
  // The parent window moved (the engine positions its pop-ups from it).
  virtual void parent_moved() = 0;
  // The parent window received the keyboard focus.
  virtual void focus() = 0;
  virtual Result<void> evaluate_script(std::string_view source) = 0;
};

// Creates the web view in `options.parent` and starts loading the start URL.
// Runs the message loop until the engine has answered. No engine (and no
// error) when creation was abandoned: `*options.abandon` became true or the
// loop was told to quit (the quit is passed on).
Result<std::unique_ptr<Engine>> create_engine(const EngineOptions& options);

}  // namespace platform::win32
