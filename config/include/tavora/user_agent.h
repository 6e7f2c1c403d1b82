// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include <tavora/build_settings.h>

namespace tavora {
namespace detail {

inline constexpr char BROWSER_TOKENS[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36 TavoraDesktop/";
inline constexpr char GATE_TOKEN_NAME[] = " TVGate/";

// Joins string literals into one NUL-terminated array.
template <std::size_t... N>
constexpr std::array<char, (N + ...) - sizeof...(N) + 1> concat(const char (&... parts)[N]) {
  std::array<char, (N + ...) - sizeof...(N) + 1> out{};
  std::size_t at = 0;
  for (std::string_view part : {std::string_view(parts, N - 1)...}) {
    for (char c : part) out[at++] = c;
  }
  return out;
}

inline constexpr auto USER_AGENT_CHARS =
    concat(BROWSER_TOKENS, build::VERSION, GATE_TOKEN_NAME, build::GATE_TOKEN);

}  // namespace detail

// The user agent of every request of the web view: fixed platform and browser
// tokens, the product token and the gate token agreed with the service.
// Never printed or logged.
inline constexpr std::string_view SHELL_USER_AGENT{detail::USER_AGENT_CHARS.data(),
                                                   detail::USER_AGENT_CHARS.size() - 1};

static_assert(SHELL_USER_AGENT.ends_with(build::GATE_TOKEN));

}  // namespace tavora
