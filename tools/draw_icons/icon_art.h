// SPDX-License-Identifier: MIT
// The application icon: drawing, PNG encoding and the icon containers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace icon_art {

using Bytes = std::vector<std::uint8_t>;

// Straight (not premultiplied) RGBA pixels, rows top to bottom.
Bytes draw(std::uint32_t size);

// An 8-bit RGBA, non-interlaced PNG holding only IHDR, one IDAT and IEND.
Bytes encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

struct SizedPng {
  std::uint32_t size;
  Bytes png;
};

// An .ico whose entries embed the PNGs as they are, with 1 plane and 32 bits per pixel.
Bytes encode_ico(std::span<const SizedPng> images);

// An .icns container; sizes 128, 256 and 512 become ic07, ic08 and ic09.
Bytes encode_icns(std::span<const SizedPng> images);

struct OutputFile {
  std::string name;
  Bytes bytes;
};

// Every file of the icons folder, in a fixed order.
std::vector<OutputFile> icon_files();

}  // namespace icon_art
