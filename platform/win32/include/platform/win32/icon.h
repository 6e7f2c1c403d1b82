// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include "platform/context.h"
#include "platform/result.h"

namespace platform::win32 {

// The executable's icon group from which the default window icon is made.
inline constexpr WORD DEFAULT_ICON_GROUP = 32512;

// Loads icon group `group` of `module` at width x height (the system picks and
// scales the best image) and reads it back as RGBA. Where the colour image has
// no alpha at all, the alpha comes from the icon's mask.
Result<RgbaImage> read_group_icon(HMODULE module, WORD group, int width, int height);

// The executable's own icon group at the system's large-icon size.
Result<RgbaImage> read_executable_icon();

// Makes an icon from RGBA pixels, for a window's title bar; nullptr on failure.
HICON create_icon(const RgbaImage& image);

}  // namespace platform::win32
