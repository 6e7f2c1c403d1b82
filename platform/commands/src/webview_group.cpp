// SPDX-License-Identifier: MIT
// The webview group: the web views, their place in their windows, and
// opening a window with a web view.
#include <algorithm>
#include <cmath>

#include "command_host.h"
#include "platform/url/url.h"

namespace platform {

namespace {

using command_groups::DEFAULT;
using command_groups::EXTRA;

CommandResult list(CommandCall& call) {
  json views = json::array();
  // One web view per window, labelled like its window.
  for (const auto& [label, window] : call.app.windows) {
    views.push_back(json{{"label", label}, {"window_label", label}});
  }
  return views;
}

// The place of the web view is a field of its own in the window's state, separate from the
// window's inner and outer positions that the window group answers.
CommandResult position(CommandCall& call) {
  auto window = target_window(call);
  if (!window) return std::unexpected(window.error());
  return to_json((*window)->native->state().webview_position);
}

CommandResult size(CommandCall& call) {
  auto window = target_window(call);
  if (!window) return std::unexpected(window.error());
  return to_json((*window)->native->state().webview_size);
}

// Developer tools are never enabled in this platform's web views, so there
// is nothing to open or close.
CommandResult toggle_devtools(CommandCall& call) {
  auto window = target_window(call);
  if (!window) return std::unexpected(window.error());
  return nullptr;
}

// Only an absent argument yields the fallback, which is not range-checked itself. A value that is
// present must be a number from 1 to 100000, both included: 0.5 is an error and is not raised to
// 1.
Result<double> optional_extent(const json& payload, std::string_view name, double fallback) {
  if (!payload.contains(name)) return fallback;
  auto value = args::number(payload, name);
  if (!value) return value;
  if (*value < 1 || *value > 100000)
    return fail("argument `" + std::string(name) + "` is out of range");
  return value;
}

// Every argument is checked before the window is created, so a bad payload opens nothing. The
// first failing check decides the error the page sees.
CommandResult create_window(CommandCall& call) {
  auto label = args::string(call.payload, "label");
  if (!label) return std::unexpected(label.error());
  auto address = args::string(call.payload, "url");
  if (!address) return std::unexpected(address.error());
  auto title = args::optional_string(call.payload, "title");
  if (!title) return std::unexpected(title.error());
  auto width = optional_extent(call.payload, "width", 800);
  if (!width) return std::unexpected(width.error());
  auto height = optional_extent(call.payload, "height", 600);
  if (!height) return std::unexpected(height.error());
  if (label->empty()) return fail("argument `label` must not be empty");

  WindowSpec spec;
  spec.label = *label;
  spec.title = title->value_or("");
  spec.inner_size = {*width, *height};
  if (auto external = url::parse(*address)) {
    spec.url = ExternalUrl{std::move(*external)};
  } else {
    spec.url = AppPath{*address};
  }
  // The qualified name selects the platform's function rather than this handler of the same name.
  // shared_from_this requires that the AppState is already owned by a shared_ptr; otherwise it
  // throws.
  auto created = platform::create_window(call.app.shared_from_this(), std::move(spec));
  if (!created) return std::unexpected(created.error());
  return created->label();
}

// A null handler marks a name that exists for permissions but has no implementation in this group.
// Opening a window is in EXTRA, apart from the DEFAULT queries, so granting the default set does
// not include it.
constexpr CommandEntry COMMANDS[] = {
    {"list", DEFAULT, list},
    {"position", DEFAULT, position},
    {"size", DEFAULT, size},
    {"toggle_devtools", DEFAULT, toggle_devtools},
    {"create", EXTRA, nullptr},
    {"create_window", EXTRA, create_window},
    {"close", EXTRA, nullptr},
    {"set_position", EXTRA, nullptr},
    {"set_size", EXTRA, nullptr},
    {"set_focus", EXTRA, nullptr},
    {"set_zoom", EXTRA, nullptr},
    {"print", EXTRA, nullptr},
    {"clear_browsing_data", EXTRA, nullptr},
    {"reparent", EXTRA, nullptr},
    {"show", EXTRA, nullptr},
    {"hide", EXTRA, nullptr},
};

}  // namespace

// Declared extern first because a const object would otherwise be visible in this source file
// only.
extern const CommandGroup WEBVIEW_GROUP;
const CommandGroup WEBVIEW_GROUP{"webview", COMMANDS};

}  // namespace platform
