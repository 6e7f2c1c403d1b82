// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/result.h"
#include "platform/url/url.h"

namespace platform {

class App;
struct AppState;

// Device-independent pixels; backends multiply by the monitor's scale factor.
struct LogicalSize {
  double width = 0;
  double height = 0;
};

// Where a web view starts: an external URL, or a path served by the app-local origin.
struct ExternalUrl {
  url::Url url;
};
struct AppPath {
  std::string path;
};
using InitialUrl = std::variant<ExternalUrl, AppPath>;

enum class ScriptFrames : std::uint8_t { MainOnly, All };

// Runs at document start, before any script of the page.
struct InitScript {
  std::string source;
  ScriptFrames frames = ScriptFrames::MainOnly;
};

// Called before each top-level navigation with the parsed target; false cancels it.
using NavigationHandler = std::function<bool(const url::Url&)>;

// The targets a NavigationHandler lets the main frame reach, stated as data
// so that an engine can refuse any other before its request: https to
// exactly these hosts (lower-case ASCII, any port), and every URL of these
// schemes. It states the handler's rule, no wider and no narrower; the
// handler still decides each navigation.
struct TopLevelTargets {
  std::vector<std::string> https_hosts;
  std::vector<std::string> schemes;
};

// Everything a backend needs to create one window with its web view.
struct WindowSpec {
  std::string label;  // of the window and of its web view
  InitialUrl url;
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  bool resizable = true;
  bool center = false;
  std::optional<std::string> user_agent;
  std::vector<InitScript> init_scripts;
  NavigationHandler on_navigation;                   // empty: every navigation goes ahead
  std::optional<TopLevelTargets> top_level_targets;  // none: the handler alone decides
};

// A window that the application owns; the handle may be dropped at any time.
class WindowHandle {
 public:
  WindowHandle(std::weak_ptr<AppState> app, std::string label);
  const std::string& label() const { return label_; }
  // Runs a script in the web view's main frame; fails when the window is gone.
  Result<void> evaluate_script(std::string_view source) const;

 private:
  std::weak_ptr<AppState> app_;
  std::string label_;
};

// Describes a window carrying one web view, then builds it through the app.
class WindowBuilder {
 public:
  WindowBuilder(App& app, std::string label, InitialUrl url);

  WindowBuilder& title(std::string title);
  WindowBuilder& inner_size(double width, double height);
  WindowBuilder& min_inner_size(double width, double height);
  WindowBuilder& resizable(bool resizable);
  WindowBuilder& center();
  WindowBuilder& user_agent(std::string user_agent);
  WindowBuilder& initialization_script(std::string source, ScriptFrames frames);
  WindowBuilder& on_navigation(NavigationHandler handler);
  // The handler's rule as data (see TopLevelTargets).
  WindowBuilder& top_level_targets(TopLevelTargets targets);

  const WindowSpec& spec() const { return spec_; }
  // Creates the native window and web view at once; they live until the window is closed.
  Result<WindowHandle> build();

 private:
  App& app_;
  WindowSpec spec_;
};

}  // namespace platform
