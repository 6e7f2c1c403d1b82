// SPDX-License-Identifier: MIT
// A backend with no window system: it records what the core asks of it and
// answers queries from fields a test sets. Windows it creates are FakeWindow.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace platform::testing {

class FakeBackend;

class FakeWindow final : public BackendWindow {
 public:
  FakeWindow(FakeBackend& backend, const WindowSpec& spec, std::string start_url,
             WebViewEvents& events);
  ~FakeWindow() override;

  Result<void> evaluate_script(std::string_view source) override;
  WindowState state() override { return window_state; }
  std::optional<Monitor> monitor() override { return shown_on; }
  void toggle_maximize() override;
  void close() override { close_requested = true; }
  void set_title(std::string_view title) override { window_state.title = title; }
  void set_menu(const MenuView* menu, MenuActivated on_activate) override;
  Result<void> popup_menu(const MenuView& menu, std::optional<LogicalPosition> at,
                          MenuActivated on_activate) override;

  FakeBackend& backend;
  WebViewEvents& events;
  WindowSpec spec;
  std::string start_url;

  // Answers.
  WindowState window_state;
  std::optional<Monitor> shown_on;
  bool refuse_popup = false;

  // Records.
  std::vector<std::string> scripts;  // every evaluate_script, in order
  bool close_requested = false;
  std::optional<MenuView> menu_bar;  // what set_menu showed last
  std::size_t menu_bar_updates = 0;
  MenuActivated menu_bar_activated;
  std::optional<MenuView> popup;
  std::optional<LogicalPosition> popup_at;
  MenuActivated popup_activated;
};

class FakeBackend final : public Backend {
 public:
  Result<void> start(const ShellContext& context) override;
  int run(std::move_only_function<void()> on_ready) override;
  void quit(int exit_code) override { quit_code = exit_code; }
  Result<std::unique_ptr<BackendWindow>> create_window(const WindowSpec& spec,
                                                       std::string_view start_url,
                                                       WebViewEvents& events) override;
  const AppLocalOrigin& local_origin() const override { return LINUX_APP_LOCAL_ORIGIN; }
  std::string_view invoke_transport_script() const override { return "fake.post"; }
  std::optional<std::filesystem::path> executable_path() override { return executable; }
  Result<void> set_environment_variable(std::string_view name,
                                        const std::filesystem::path& value) override;
  std::string platform_version() override { return version; }
  std::optional<std::string> installer_kind() override { return installer; }
  std::optional<std::filesystem::path> base_directory(BaseDirectory which) override;
  std::vector<Monitor> monitors() override { return monitor_list; }
  std::optional<PhysicalPosition> cursor_position() override { return cursor; }
  std::optional<RgbaImage> window_icon() override { return std::nullopt; }

  // The window with `label`, when it is open.
  FakeWindow* window(std::string_view label) const;

  // Answers.
  std::optional<std::filesystem::path> executable = std::filesystem::path("/opt/app/shell");
  std::string version = "FakeEngine 1.0 (FakeToolkit 2.0)";
  std::optional<std::string> installer;
  std::map<BaseDirectory, std::filesystem::path> directories;
  std::vector<Monitor> monitor_list;
  std::optional<PhysicalPosition> cursor;
  std::optional<std::string> refuse_windows;  // create_window fails with this

  // Records.
  const ShellContext* context = nullptr;
  std::optional<int> quit_code;
  std::map<std::string, std::filesystem::path> environment;
  std::vector<FakeWindow*> windows;  // open ones, in creation order
};

}  // namespace platform::testing
