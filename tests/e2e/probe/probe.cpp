// SPDX-License-Identifier: MIT
// A small program on the platform library alone, for behaviour the shipped
// shell never exercises. Usage: platform-probe failing-setup
#include <cstdio>
#include <string_view>

#include "platform/app.h"
#include "platform/default_icon.h"
#include "platform/fatal.h"
#include "platform/url/url.h"

namespace {

platform::ShellContext probe_context() {
  platform::ShellConfig config;
  config.product_name = "Probe";
  config.app_identifier = "test.platform.probe";
  return platform::ShellContext(std::move(config), {}, {}, platform::load_default_window_icon(),
                                {});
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

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  auto builder = platform::Builder::create_default();
  if (mode == "failing-setup") {
    builder.setup(failing_setup);
  } else {
    std::fputs("usage: platform-probe failing-setup\n", stderr);
    return 2;
  }
  platform::Error error = std::move(builder).run(probe_context());
  platform::fatal("error while running the probe", error.description);
}
