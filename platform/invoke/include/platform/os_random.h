// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>

#include "platform/result.h"

namespace platform {

// Fills `bytes` from the operating system's cryptographic random source.
// Defined once per operating system.
Result<void> fill_os_random(std::span<std::uint8_t> bytes);

}  // namespace platform
