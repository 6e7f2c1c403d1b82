// SPDX-License-Identifier: MIT
// File names that come from a page or a server, made safe to offer the user.
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline constexpr std::size_t MAX_FILE_NAME_BYTES = 200;
inline constexpr std::string_view FALLBACK_FILE_NAME = "download";

// One plain name for a save dialog: no folder part, no control characters,
// no leading dots or spaces, valid UTF-8 of at most MAX_FILE_NAME_BYTES
// (cut on a character boundary, keeping a short extension), never empty.
std::string safe_file_name(std::string_view suggested);

}  // namespace platform
