// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>

#include "platform/embedded_content.h"

namespace tavora {

// The content folder, compressed at build time (generated source).
platform::EmbeddedContent embedded_content();

// The 32x32 PNG of the default window icon (generated source).
std::span<const std::uint8_t> default_icon_png();

}  // namespace tavora
