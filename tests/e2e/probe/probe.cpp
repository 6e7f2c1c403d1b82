// SPDX-License-Identifier: MIT
// A small program on the platform library alone, for behaviour the shipped
// shell never exercises. Usage: platform-probe failing-setup | duplicate-preset
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/app.h"
#include "platform/command_groups.h"
#include "platform/fatal.h"
#include "platform/native_backend.h"
#include "platform/url/url.h"

namespace {

platform::ShellContext probe_context(std::vector<platform::WindowPreset> presets) {
  platform::ShellConfig config;
  config.product_name = "Probe";
  config.app_identifier = "test.platform.probe";
  config.window_presets = std::move(presets);
  return platform::ShellContext(std::move(config), {}, {}, std::nullopt, {});
}

// Opens a window, then fails: the process must end with the setup diagnostic.
platform::Result<void> failing_setup(platform::App& app) {
  auto start = platform::url::parse("about:blank");
  if (!start) return std::unexpected(start.error());
  auto window = platform::WindowBuilder(app, "probe", platform::ExternalUrl{std::move(*start)})
                    .title("Probe window")
                    .inner_size(400, 300)
                    .build();
  if (!window) return std::unexpected(window.error());
  std::puts("window built");
  std::fflush(stdout);
  return platform::fail("the probe's set-up step failed on purpose");
}

// Never runs: the second preset window cannot be created.
platform::Result<void> unreachable_setup(platform::App&) {
  std::puts("setup ran");
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  auto builder =
      platform::Builder::create(platform::make_native_backend(), platform::core_commands);
  std::vector<platform::WindowPreset> presets;
  if (mode == "failing-setup") {
    builder.setup(failing_setup);
  } else if (mode == "duplicate-preset") {
    const platform::WindowPreset preset{.label = "twin", .title = "Twin", .url = "about:blank"};
    presets = {preset, preset};
    builder.setup(unreachable_setup);
  } else {
    std::fputs("usage: platform-probe failing-setup | duplicate-preset\n", stderr);
    return 2;
  }
  platform::Error error = std::move(builder).run(probe_context(std::move(presets)));
  platform::fatal("error while running the probe", error.description);
}
