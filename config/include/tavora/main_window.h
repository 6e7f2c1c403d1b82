// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace tavora {

// The main window's caption; fixed, it never follows the page's title.
inline constexpr std::string_view MAIN_WINDOW_TITLE = "TavoraAI";

}  // namespace tavora
