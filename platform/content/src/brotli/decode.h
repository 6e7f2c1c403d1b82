// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform::brotli {

// Decodes a whole Brotli stream (RFC 7932) that must expand to exactly
// `size` bytes; nothing for a damaged stream or any other size.
std::optional<std::string> decode(std::span<const std::uint8_t> stream, std::size_t size);

}  // namespace platform::brotli
