// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/result.h"

namespace platform {

inline constexpr std::size_t INVOKE_KEY_BYTES = 16;
inline constexpr std::size_t INVOKE_KEY_LENGTH = 20;

// A fresh per-run invoke key: 16 bytes of operating-system randomness as 20
// characters.
Result<std::string> make_invoke_key();

// The 20-character text of 16 bytes, in Z85 (ZeroMQ RFC 32): no quotes or
// backslashes, so it sits unescaped in a script string.
std::string encode_invoke_key(std::span<const std::uint8_t, INVOKE_KEY_BYTES> bytes);

}  // namespace platform
