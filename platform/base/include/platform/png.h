// SPDX-License-Identifier: MIT
// The platform's PNG decoder: libpng, or the Windows Imaging Component on
// Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/config.h"
#include "platform/result.h"

namespace platform {

// Images larger than this many pixels are refused before any pixel memory is
// allocated, whatever their header claims.
inline constexpr std::uint64_t MAX_IMAGE_PIXELS = std::uint64_t{1} << 24;

// Decodes a PNG file into RGBA pixels (non-premultiplied, 8 bits a channel).
Result<RgbaImage> decode_png(std::span<const std::uint8_t> bytes);

}  // namespace platform
