// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/context.h"

namespace platform {

// Read by the web view engine's loader to find a runtime shipped with the program.
inline constexpr char RUNTIME_FOLDER_VARIABLE[] = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

// The folder a fixed runtime lives in: the configured folder joined to the
// folder of the executable. Nothing when the executable's location is unknown
// or has no parent folder.
std::optional<std::filesystem::path> runtime_folder(
    const FixedRuntime& runtime, const std::optional<std::filesystem::path>& executable);

}  // namespace platform
