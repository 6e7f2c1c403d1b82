// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform::brotli {

// Our own decoder of RFC 7932 streams, for targets without a packaged
// Brotli library. Decodes the whole stream into at most `max_size` bytes;
// nothing for a malformed stream or one that expands beyond `max_size`.
std::optional<std::string> rfc7932_decode(std::span<const std::uint8_t> stream,
                                          std::size_t max_size);

// The context of a literal (section 7.1) for context mode 0 to 3, given the
// last byte `p1` and the one before it `p2`.
std::uint8_t literal_context(unsigned mode, std::uint8_t p1, std::uint8_t p2);

}  // namespace platform::brotli
