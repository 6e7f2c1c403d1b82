// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace platform {

// Ends the process at once: no clean-up runs and the exit status is never 0.
// Defined per operating system.
[[noreturn]] void fail_fast();

// Writes "message: description" as one line on the standard error stream, then fail_fast().
[[noreturn]] void fatal(std::string_view message, std::string_view description);

}  // namespace platform
