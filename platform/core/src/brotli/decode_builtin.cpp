// SPDX-License-Identifier: MIT
#include "decode.h"
#include "rfc7932.h"

namespace platform::brotli {

std::optional<std::string> decode(std::span<const std::uint8_t> stream, std::size_t size) {
  auto bytes = rfc7932_decode(stream, size);
  if (!bytes || bytes->size() != size) return std::nullopt;
  return bytes;
}

}  // namespace platform::brotli
