// SPDX-License-Identifier: MIT
// A program on the platform library with the shell's own context and grant
// whose window "main" shows the app-local page: with the stand-in runtime
// beside it, a local page that listens for drags goes through the WebView2
// binding. The shipped shell's main window shows only the cloud workbench.
#include "platform/app.h"
#include "platform/command_groups.h"
#include "platform/fatal.h"
#include "platform/native_backend.h"
#include "platform/window.h"
#include "tavora/shell_config.h"

int main() {
  auto context = tavora::build_shell_context();
  if (!context) platform::fatal("shell context", context.error().description);
  auto builder =
      platform::Builder::create(platform::make_native_backend(), platform::core_commands);
  builder.setup([](platform::App& app) -> platform::Result<void> {
    auto window = platform::WindowBuilder(app, "main", platform::AppPath{"/index.html"})
                      .title("Drops page")
                      .inner_size(640, 480)
                      .build();
    if (!window) return std::unexpected(window.error());
    return {};
  });
  platform::Error error = std::move(builder).run(std::move(*context));
  platform::fatal("drops page", error.description);
}
