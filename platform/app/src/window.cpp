// SPDX-License-Identifier: MIT
#include "platform/window.h"

#include "platform/app.h"
#include "platform/app_state.h"

namespace platform {

WindowBuilder::WindowBuilder(App& app, std::string label, InitialUrl url) : app_(app) {
  spec_.label = std::move(label);
  spec_.url = std::move(url);
}

WindowBuilder& WindowBuilder::title(std::string title) {
  spec_.title = std::move(title);
  return *this;
}

WindowBuilder& WindowBuilder::inner_size(double width, double height) {
  spec_.inner_size = {width, height};
  return *this;
}

WindowBuilder& WindowBuilder::min_inner_size(double width, double height) {
  spec_.min_inner_size = LogicalSize{width, height};
  return *this;
}

WindowBuilder& WindowBuilder::resizable(bool resizable) {
  spec_.resizable = resizable;
  return *this;
}

WindowBuilder& WindowBuilder::center() {
  spec_.center = true;
  return *this;
}

WindowBuilder& WindowBuilder::user_agent(std::string user_agent) {
  spec_.user_agent = std::move(user_agent);
  return *this;
}

WindowBuilder& WindowBuilder::initialization_script(std::string source, ScriptFrames frames) {
  spec_.init_scripts.push_back({std::move(source), frames});
  return *this;
}

WindowBuilder& WindowBuilder::on_navigation(NavigationHandler handler) {
  spec_.on_navigation = std::move(handler);
  return *this;
}

WindowBuilder& WindowBuilder::top_level_targets(TopLevelTargets targets) {
  spec_.top_level_targets = std::move(targets);
  return *this;
}

Result<WindowHandle> WindowBuilder::build() {
  return create_window(app_.state(), std::move(spec_));
}

WindowHandle::WindowHandle(std::weak_ptr<AppState> app, std::string label)
    : app_(std::move(app)), label_(std::move(label)) {}

Result<void> WindowHandle::evaluate_script(std::string_view source) const {
  auto app = app_.lock();
  if (!app) return fail("the application has ended");
  auto found = app->windows.find(label_);
  if (found == app->windows.end()) return fail("the window `" + label_ + "` is closed");
  return found->second->native->evaluate_script(source);
}

}  // namespace platform
