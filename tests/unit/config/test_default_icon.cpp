// SPDX-License-Identifier: MIT
// The backends define the real hook; the tests see a fixed 1x1 image.
#include "platform/default_icon.h"

namespace platform {

std::optional<RgbaImage> load_default_window_icon() {
  return RgbaImage{{0x29, 0x26, 0x22, 0xFF}, 1, 1};
}

}  // namespace platform
