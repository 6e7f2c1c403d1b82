// SPDX-License-Identifier: MIT
#include "platform/runtime_folder.h"

namespace platform {

std::optional<std::filesystem::path> runtime_folder(
    const FixedRuntime& runtime, const std::optional<std::filesystem::path>& executable) {
  if (!executable || !executable->has_parent_path()) return std::nullopt;
  return executable->parent_path() / runtime.folder;
}

}  // namespace platform
