// SPDX-License-Identifier: MIT
// A program on the platform library whose one embedded file does not
// decompress: with the stand-in runtime beside it, the app-local origin's
// 500 answer goes through the WebView2 binding. The shipped shell's content
// always decompresses, so it never shows that answer.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/app.h"
#include "platform/command_groups.h"
#include "platform/fatal.h"
#include "platform/native_backend.h"
#include "platform/url/url.h"
#include "platform/window.h"

namespace {

constexpr std::array<std::uint8_t, 4> NOT_BROTLI{0xff, 0xff, 0xff, 0xff};
constexpr platform::EmbeddedEntry ENTRIES[] = {{"/index.html", NOT_BROTLI, 64}};

platform::Result<void> setup(platform::App& app) {
  auto start = platform::url::parse("https://probe.example/");
  if (!start) return std::unexpected(start.error());
  auto window = platform::WindowBuilder(app, "main", platform::ExternalUrl{std::move(*start)})
                    .title("Stand-in probe")
                    .inner_size(640, 480)
                    .build();
  if (!window) return std::unexpected(window.error());
  return {};
}

}  // namespace

int main() {
  platform::ShellConfig config;
  config.product_name = "Stand-in probe";
  config.app_identifier = "test.standin.probe";
  platform::ShellContext context(std::move(config), {}, platform::EmbeddedContent(ENTRIES),
                                 std::nullopt, {});
  auto builder =
      platform::Builder::create(platform::make_native_backend(), platform::core_commands);
  builder.setup(setup);
  platform::Error error = std::move(builder).run(std::move(context));
  platform::fatal("stand-in probe", error.description);
}
