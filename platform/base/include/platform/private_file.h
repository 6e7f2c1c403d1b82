// SPDX-License-Identifier: MIT
// Small files of the user's profile that only the user may read, replaced
// whole so that a reader never sees half of one. Copies of the program may
// share a profile: an update holds an exclusive lock (on FILE.lock) from its
// read to its rename, so what one copy wrote is never lost by the next.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/result.h"

namespace platform {

// The file's text; nullopt when there is no such file.
Result<std::optional<std::string>> read_text_file(const std::filesystem::path& file);

// Under the lock, reads the file (nullopt when missing), hands it to `update`
// and writes what it returns in its place.
Result<void> update_private_file(
    const std::filesystem::path& file,
    const std::function<std::string(const std::optional<std::string>& current)>& update);

}  // namespace platform
