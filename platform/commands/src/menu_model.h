// SPDX-License-Identifier: MIT
// Text forms of menu items' accelerators and predefined actions.
#pragma once

#include <optional>
#include <string_view>

#include "platform/backend.h"
#include "platform/result.h"

namespace platform {

// "Ctrl+Shift+K", "CmdOrCtrl+Q", "F11", "Alt+PageDown": modifiers first
// (case-insensitive; CmdOrCtrl means Ctrl here), then exactly one key: a
// letter, a digit, F1-F24, a named key or one punctuation character.
Result<Accelerator> parse_accelerator(std::string_view text);

// The action named `name` ("copy", "select-all", "quit", ...).
std::optional<PredefinedAction> predefined_action(std::string_view name);

// What a predefined item shows, and the keys it answers to, unless the page
// gives its own.
std::string_view predefined_text(PredefinedAction action);
std::optional<Accelerator> predefined_accelerator(PredefinedAction action);

}  // namespace platform
