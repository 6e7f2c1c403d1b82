// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>

namespace platform::gtk {

// The bytes of the 32x32 icon PNG, compiled in by the build.
std::span<const std::uint8_t> embedded_icon_png();

}  // namespace platform::gtk
