// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include <tavora/build_settings.h>

#include "platform/joined_text.h"

namespace tavora {
namespace detail {

inline constexpr char BROWSER_TOKENS[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36 TavoraDesktop/";
inline constexpr char GATE_TOKEN_NAME[] = " TVGate/";

inline constexpr auto USER_AGENT_TEXT =
    platform::join_text(BROWSER_TOKENS, build::VERSION, GATE_TOKEN_NAME, build::GATE_TOKEN);

}  // namespace detail

// The user agent of every request of the web view: fixed platform and browser
// tokens, the product token and the gate token agreed with the service.
// Never printed or logged.
inline constexpr std::string_view SHELL_USER_AGENT = detail::USER_AGENT_TEXT.view();

static_assert(SHELL_USER_AGENT.ends_with(build::GATE_TOKEN));

}  // namespace tavora
