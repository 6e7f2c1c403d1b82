// SPDX-License-Identifier: MIT
#include "tavora/setup.h"

#include <string>

#include "navigation/hosts.h"
#include "navigation/navigation.h"
#include "platform/window.h"
#include "tavora/guard_script.h"
#include "tavora/main_window.h"
#include "tavora/shell_config.h"
#include "tavora/user_agent.h"

namespace tavora {

namespace {

// Copies the same host list that decide_navigation compares against, plus ALLOWED_SCHEMES, so the
// backend's targets and the navigation callback agree.
platform::TopLevelTargets top_level_targets() {
  platform::TopLevelTargets targets;
  targets.https_hosts.assign(ALLOWED_HOSTS.begin(), ALLOWED_HOSTS.end());
  targets.schemes.assign(ALLOWED_SCHEMES.begin(), ALLOWED_SCHEMES.end());
  return targets;
}

}  // namespace

// Consumes the URL. The guard script goes into all frames, not just the top one. The sizes are
// logical: at 144 dpi the 1440 by 900 client area takes 2160 by 1350 pixels.
platform::Result<void> setup(platform::App& app, platform::url::Url cloud_url) {
  auto window =
      platform::WindowBuilder(app, std::string(MAIN_LABEL),
                              platform::ExternalUrl{std::move(cloud_url)})
          .title(std::string(MAIN_WINDOW_TITLE))
          .inner_size(1440, 900)
          .min_inner_size(1024, 680)
          .resizable(true)
          .center()
          .user_agent(std::string(SHELL_USER_AGENT))
          .initialization_script(std::string(PAGE_GUARD_SCRIPT), platform::ScriptFrames::All)
          .on_navigation(allow_navigation)
          .top_level_targets(top_level_targets())
          .build();
  // Handed back to the caller, which registered this function as the builder's setup callback.
  if (!window) return std::unexpected(window.error());
  return {};
}

}  // namespace tavora
