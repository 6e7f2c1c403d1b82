// SPDX-License-Identifier: MIT
// Brotli's static dictionary and word transforms (RFC 7932, appendices A and
// B), generated at build time by tools/brotli_tables, and the format's
// constants that both the decoder and that tool rely on. Section numbers are
// the RFC's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform::brotli {

inline constexpr std::size_t DICTIONARY_SIZE = 122784;
inline constexpr int TRANSFORM_COUNT = 121;

// Section 8: bits of a word's index by word length (4 to 24).
inline constexpr std::array<int, 25> NDBITS = {0, 0, 0, 0, 10, 10, 11, 11, 10, 10, 10, 10, 10,
                                               9, 9, 8, 7, 7,  8,  7,  7,  6,  6,  5,  5};

// Transform kinds: KIND_OMIT_LAST + n and KIND_OMIT_FIRST + n (n = 1 to 9)
// drop the last or first n bytes of the word.
inline constexpr int KIND_IDENTITY = 0;
inline constexpr int KIND_OMIT_LAST = 0;
inline constexpr int KIND_UPPERCASE_FIRST = 10;
inline constexpr int KIND_UPPERCASE_ALL = 11;
inline constexpr int KIND_OMIT_FIRST = 11;
inline constexpr int KIND_MAX_OMITTED = 9;
inline constexpr int KIND_COUNT = KIND_OMIT_FIRST + KIND_MAX_OMITTED + 1;

// Section 7.1: the class of a byte in the signed literal-context mode.
constexpr std::uint8_t signed_class(std::uint8_t b) {
  return b == 0    ? 0
         : b < 16  ? 1
         : b < 64  ? 2
         : b < 128 ? 3
         : b < 192 ? 4
         : b < 240 ? 5
         : b < 255 ? 6
                   : 7;
}

// A transform: prefix, then the word changed by `kind`, then suffix.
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
