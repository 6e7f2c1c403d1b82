// SPDX-License-Identifier: MIT
// A test program on the platform library with the shell's own context and
// grant: windows "main" and "other" show the app-local page, and a page
// script (argument 1) drives the invoke channel from inside them.
//
//   invoke_probe SCRIPT REPORT_URL REMOTE_URL PNG_PATH
//   invoke_probe --grant      prints the grant's command keys as JSON
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/app.h"
#include "platform/command_groups.h"
#include "platform/fatal.h"
#include "platform/native_backend.h"
#include "platform/window.h"
#include "tavora/shell_config.h"

int main(int argc, char** argv) {
  auto context = tavora::build_shell_context();
  if (!context) platform::fatal("shell context", context.error().description);
  nlohmann::json granted = nlohmann::json::array();
  for (const auto& [key, entries] : context->permissions().allowed) granted.push_back(key);
  if (argc == 2 && std::string_view(argv[1]) == "--grant") {
    std::printf("%s\n", granted.dump().c_str());
    return 0;
  }
  if (argc != 5) {
    std::fprintf(stderr, "usage: invoke_probe SCRIPT REPORT_URL REMOTE_URL PNG_PATH\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::string script{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (!file || script.empty()) platform::fatal("probe script", argv[1]);

  auto setup = [=](platform::App& app) -> platform::Result<void> {
    for (const char* label : {"main", "other"}) {
      const nlohmann::json probe{{"window", label},
                                 {"granted", granted},
                                 {"report", argv[2]},
                                 {"remote", argv[3]},
                                 {"png_path", argv[4]}};
      auto window = platform::WindowBuilder(app, label, platform::AppPath{"/index.html"})
                        .title(std::string("Probe ") + label)
                        .inner_size(800, 600)
                        .initialization_script(
                            "(() => {\nconst PROBE = " + probe.dump() + ";\n" + script + "\n})();",
                            platform::ScriptFrames::MainOnly)
                        .build();
      if (!window) return std::unexpected(window.error());
    }
    return {};
  };
  auto builder =
      platform::Builder::create(platform::make_native_backend(), platform::core_commands);
  builder.setup(setup);
  platform::Error error = std::move(builder).run(std::move(*context));
  platform::fatal("invoke probe", error.description);
}
