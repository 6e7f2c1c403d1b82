// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include <tavora/build_settings.h>

namespace tavora {
namespace detail {

inline constexpr char USER_AGENT_PREFIX[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36 TavoraDesktop/1.1.0 TVGate/";

template <std::size_t N, std::size_t M>
constexpr std::array<char, N + M - 1> concat(const char (&a)[N], const char (&b)[M]) {
  std::array<char, N + M - 1> out{};
  for (std::size_t i = 0; i + 1 < N; ++i) out[i] = a[i];
  for (std::size_t i = 0; i < M; ++i) out[N - 1 + i] = b[i];
  return out;
}

inline constexpr auto USER_AGENT_CHARS = concat(USER_AGENT_PREFIX, build::GATE_TOKEN);

}  // namespace detail

// The user agent of every request of the web view: fixed platform and browser
// tokens, the product token and the gate token agreed with the service.
// Never printed or logged.
inline constexpr std::string_view SHELL_USER_AGENT{detail::USER_AGENT_CHARS.data(),
                                                   detail::USER_AGENT_CHARS.size() - 1};

static_assert(sizeof(detail::USER_AGENT_PREFIX) - 1 == 139);
static_assert(SHELL_USER_AGENT.size() == 171);

}  // namespace tavora
