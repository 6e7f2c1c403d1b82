// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "tavora/shell_config.h"

namespace platform {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

Pixel at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * image.width + x) * 4;
  return {image.rgba[i], image.rgba[i + 1], image.rgba[i + 2], image.rgba[i + 3]};
}

TEST(DefaultWindowIcon, IsThe32PixelArtworkWithTransparentCorners) {
  auto context = tavora::build_shell_context();
  ASSERT_TRUE(context);
  const auto& icon = context->default_window_icon();
  ASSERT_TRUE(icon.has_value());
  ASSERT_EQ(icon->width, 32u);
  ASSERT_EQ(icon->height, 32u);
  ASSERT_EQ(icon->rgba.size(), 32u * 32u * 4u);
  for (auto [x, y] : {std::pair{0u, 0u}, {31u, 0u}, {0u, 31u}, {31u, 31u}}) {
    EXPECT_EQ(at(*icon, x, y)[3], 0) << x << "," << y;
  }
  // The dark square (#292622) and the off-white glyph (#f8f7f4), fully opaque.
  bool dark = false;
  bool light = false;
  for (std::uint32_t y = 0; y < 32; ++y) {
    for (std::uint32_t x = 0; x < 32; ++x) {
      const Pixel p = at(*icon, x, y);
      dark = dark || p == Pixel{0x29, 0x26, 0x22, 0xff};
      light = light || p == Pixel{0xf8, 0xf7, 0xf4, 0xff};
    }
  }
  EXPECT_TRUE(dark);
  EXPECT_TRUE(light);
}

}  // namespace
}  // namespace platform
