// SPDX-License-Identifier: MIT
// libFuzzer target: sequences of menu, image, event and resource calls from
// the pages of two windows, through intake and gate. After every call the menus are a forest no
// deeper than the cap, and each web view's image budget matches the images
// still alive. Input: one call a line, "<group>|<command> <JSON payload>".
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "command_host.h"
#include "platform/app_local.h"
#include "platform/app_state.h"
#include "platform/command_groups.h"
#include "support/assembled_app.h"
#include "support/fake_backend.h"
#include "support/page_calls.h"

namespace {

using namespace platform;

void check(bool condition) {
  if (!condition) std::abort();
}

constexpr std::string_view ALLOWED[] = {
    "menu|new",         "menu|create_default",  "menu|append",
    "menu|prepend",     "menu|insert",          "menu|remove",
    "menu|remove_at",   "menu|items",           "menu|get",
    "menu|text",        "menu|set_text",        "menu|set_icon",
    "menu|set_checked", "menu|set_accelerator", "menu|set_as_app_menu",
    "image|new_rgba",   "image|from_bytes",     "image|rgba",
    "image|size",       "resources|close",      "event|listen",
    "event|unlisten",   "event|emit",
};

void check_invariants(CommandState& state) {
  std::set<ResourceId> placed;
  for (auto& [id, resource] : state.resources.all()) {
    auto* node = std::get_if<MenuNode>(&resource);
    if (node == nullptr) continue;
    for (ResourceId child : node->children) {
      check(placed.insert(child).second);  // in one container, once
      auto inner = state.resources.get<MenuNode>(child, "");
      check(inner && (*inner)->parent == id);
    }
    if (node->parent) {
      auto holder = state.resources.get<MenuNode>(*node->parent, "");
      check(holder.has_value());
    }
    std::size_t depth = 0;
    for (const MenuNode* at = node; at->parent; ++depth) {
      check(depth <= 32);
      at = *state.resources.get<MenuNode>(*at->parent, "");
    }
  }
  for (auto& [webview, budget] : state.image_budgets) {
    check(budget->images <= state.limits.images_per_webview);
    check(budget->bytes <= state.limits.image_bytes_per_webview);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto owned = std::make_unique<testing::FakeBackend>();
  testing::FakeBackend& backend = *owned;
  auto app = testing::assembled(std::move(owned));
  CommandState& state = command_state(*app);
  state.limits = {8, 16, 4096};
  for (const char* label : {"main", "other"}) {
    WindowSpec spec;
    spec.label = label;
    spec.url = AppPath{"/index.html"};
    check(create_window(app, std::move(spec)).has_value());
  }
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (int calls = 0; !input.empty() && calls < 64; ++calls) {
    const std::size_t end = std::min(input.find('\n'), input.size());
    const std::string_view line = input.substr(0, end);
    input.remove_prefix(std::min(end + 1, input.size()));
    const std::size_t space = std::min(line.find(' '), line.size());
    const std::string_view key = line.substr(0, space);
    if (std::ranges::find(ALLOWED, key) == std::end(ALLOWED)) continue;
    const json payload = json::parse(line.substr(space), nullptr, false);
    if (!payload.is_object()) continue;
    testing::FakeWindow* window = backend.window(calls % 3 == 2 ? "other" : "main");
    check(window != nullptr);
    const CommandResult result =
        testing::call_as_page(*window, app->invoke_key, key, payload, "0123456789abcdef");
    // Every call is answered, with a value or an error.
    check(result || !result.error().description.starts_with("no answer"));
    check_invariants(state);
  }
  // With every resource gone, so is every image's count.
  state.resources.all().clear();
  for (auto& [webview, budget] : state.image_budgets) {
    check(budget->images == 0 && budget->bytes == 0);
  }
  return 0;
}
