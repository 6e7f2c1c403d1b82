// SPDX-License-Identifier: MIT
// The Windows backend's own state, shared by its source files.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "runtime.h"

namespace platform::backend {

class Win32Backend final : public Backend {
 public:
  Win32Backend() = default;
  Win32Backend(const Win32Backend&) = delete;
  Win32Backend& operator=(const Win32Backend&) = delete;
  ~Win32Backend() override;

  Result<void> start(const ShellContext& context) override;
  int run(std::move_only_function<void()> on_ready) override;
  void quit(int exit_code) override;
  Result<std::unique_ptr<BackendWindow>> create_window(const WindowSpec& spec,
                                                       std::string_view start_url,
                                                       WebViewEvents& events) override;
  const AppLocalOrigin& local_origin() const override;
  std::string_view invoke_transport_script() const override;
  std::optional<std::filesystem::path> executable_path() override;
  Result<void> set_environment_variable(std::string_view name,
                                        const std::filesystem::path& value) override;
  std::string platform_version() override;
  std::optional<std::string> installer_kind() override;
  std::optional<std::filesystem::path> base_directory(BaseDirectory which) override;
  std::vector<Monitor> monitors() override;
  std::optional<PhysicalPosition> cursor_position() override;
  std::optional<RgbaImage> window_icon() override;

  const ShellContext* context = nullptr;  // set by start()
  HINSTANCE instance = nullptr;
  win32::WebViewRuntime runtime;
  HWND message_window = nullptr;  // receives the loop's own messages
  std::move_only_function<void()> on_ready;
  bool ole_initialized = false;
};

}  // namespace platform::backend

namespace platform::win32 {

inline constexpr wchar_t WINDOW_CLASS[] = L"platform.window";
inline constexpr wchar_t MESSAGE_WINDOW_CLASS[] = L"platform.loop";

}  // namespace platform::win32

namespace platform::win32 {

// Registers the class of the application's windows (once per process).
Result<void> register_window_class(HINSTANCE instance);

}  // namespace platform::win32
