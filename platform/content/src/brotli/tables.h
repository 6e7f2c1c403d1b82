// SPDX-License-Identifier: MIT
// Brotli's static dictionary and word transforms (RFC 7932, appendices A and
// B), generated at build time by tools/brotli_tables.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::brotli {

inline constexpr std::size_t DICTIONARY_SIZE = 122784;
inline constexpr int TRANSFORM_COUNT = 121;

// A transform: prefix, then the word changed by `kind`, then suffix. Kinds:
// 0 identity, 1-9 omit the last 1-9 bytes, 10 upper-case the first letter,
// 11 upper-case all, 12-20 omit the first 1-9 bytes.
struct Transform {
  const char* prefix;
  int kind;
  const char* suffix;
};

extern const std::uint8_t DICTIONARY[DICTIONARY_SIZE];
extern const Transform TRANSFORMS[TRANSFORM_COUNT];
// Literal context of the UTF-8 mode: 256 entries for the last byte, then 256
// for the byte before it.
extern const std::uint8_t UTF8_CONTEXT[512];

}  // namespace platform::brotli
