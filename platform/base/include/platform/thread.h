// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "platform/result.h"

namespace platform {

// Runs job on a new thread with the given name and stack size and waits for it
// to end. Fails only when the thread cannot be started. Defined per operating
// system.
Result<void> run_on_new_thread(std::string_view name, std::size_t stack_bytes,
                               std::function<void()> job);

}  // namespace platform
