// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include "platform/context.h"

namespace platform {

// The icon that windows without an icon of their own show. Each backend
// defines it (from the executable's icon resource, or an embedded image);
// nothing when it cannot be produced.
std::optional<RgbaImage> load_default_window_icon();

}  // namespace platform
