// SPDX-License-Identifier: MIT
// The static dictionary of RFC 7932 (section 8 and appendices A and B),
// generated at build time from the build machine's Brotli library.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace platform::brotli {

enum class WordTransform : std::uint8_t {
  Identity = 0,
  OmitLast1 = 1,  // ... OmitLast9 = 9
  UppercaseFirst = 10,
  UppercaseAll = 11,
  OmitFirst1 = 12,  // ... OmitFirst9 = 20
};

struct Transform {
  std::string_view prefix;
  WordTransform type;
  std::string_view suffix;
};

inline constexpr std::size_t DICTIONARY_SIZE = 122784;
inline constexpr std::size_t TRANSFORM_COUNT = 121;

std::span<const std::uint8_t, DICTIONARY_SIZE> dictionary_words();
std::span<const Transform, TRANSFORM_COUNT> dictionary_transforms();

}  // namespace platform::brotli
