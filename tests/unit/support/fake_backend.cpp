// SPDX-License-Identifier: MIT
#include "fake_backend.h"

#include <algorithm>
#include <utility>

namespace platform::testing {

FakeWindow::FakeWindow(FakeBackend& owner, const WindowSpec& window_spec, std::string url,
                       WebViewEvents& web_view_events)
    : backend(owner), events(web_view_events), spec(window_spec), start_url(std::move(url)) {
  window_state.title = spec.title;
  window_state.visible = true;
  window_state.resizable = spec.resizable;
}

FakeWindow::~FakeWindow() { std::erase(backend.windows, this); }

Result<void> FakeWindow::evaluate_script(std::string_view source) {
  scripts.emplace_back(source);
  return {};
}

void FakeWindow::toggle_maximize() { window_state.maximized = !window_state.maximized; }

void FakeWindow::set_menu(const MenuView* menu, MenuActivated on_activate) {
  ++menu_bar_updates;
  menu_bar = menu == nullptr ? std::nullopt : std::optional(*menu);
  menu_bar_activated = std::move(on_activate);
}

Result<void> FakeWindow::popup_menu(const MenuView& menu, std::optional<LogicalPosition> at,
                                    MenuActivated on_activate) {
  if (refuse_popup) return fail("the window cannot show a menu");
  popup = menu;
  popup_at = at;
  popup_activated = std::move(on_activate);
  return {};
}

Result<void> FakeBackend::start(const ShellContext& shell_context) {
  context = &shell_context;
  return {};
}

int FakeBackend::run(std::move_only_function<void()> on_ready) {
  on_ready();
  return quit_code.value_or(0);
}

Result<std::unique_ptr<BackendWindow>> FakeBackend::create_window(const WindowSpec& spec,
                                                                  std::string_view start_url,
                                                                  WebViewEvents& events) {
  if (refuse_windows) return fail(*refuse_windows);
  auto window = std::make_unique<FakeWindow>(*this, spec, std::string(start_url), events);
  windows.push_back(window.get());
  return window;
}

Result<void> FakeBackend::set_environment_variable(std::string_view name,
                                                   const std::filesystem::path& value) {
  environment[std::string(name)] = value;
  return {};
}

std::optional<std::filesystem::path> FakeBackend::base_directory(BaseDirectory which) {
  auto found = directories.find(which);
  if (found == directories.end()) return std::nullopt;
  return found->second;
}

FakeWindow* FakeBackend::window(std::string_view label) const {
  auto found = std::ranges::find(windows, label, [](const FakeWindow* w) { return w->spec.label; });
  return found == windows.end() ? nullptr : *found;
}

}  // namespace platform::testing
