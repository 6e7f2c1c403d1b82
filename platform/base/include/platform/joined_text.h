// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace platform {

// String literals joined at compile time into one NUL-terminated array.
template <std::size_t N>
struct JoinedText {
  std::array<char, N> chars{};
  constexpr std::string_view view() const { return {chars.data(), N - 1}; }
};

template <std::size_t... N>
constexpr JoinedText<(N + ...) - sizeof...(N) + 1> join_text(const char (&... parts)[N]) {
  JoinedText<(N + ...) - sizeof...(N) + 1> out;
  std::size_t at = 0;
  for (std::string_view part : {std::string_view(parts, N - 1)...}) {
    for (char c : part) out.chars[at++] = c;
  }
  return out;
}

}  // namespace platform
