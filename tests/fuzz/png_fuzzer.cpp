// SPDX-License-Identifier: MIT
// libFuzzer target: PNG decoding for the image group. Damaged or oversized
// images fail cleanly; a decoded image has exactly its pixels.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/png.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto image = platform::decode_png(std::span(data, size));
  if (image) {
    const std::uint64_t pixels = std::uint64_t{image->width} * image->height;
    if (pixels == 0 || pixels > platform::MAX_IMAGE_PIXELS || image->rgba.size() != pixels * 4) {
      std::abort();
    }
  }
  return 0;
}
