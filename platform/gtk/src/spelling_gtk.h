// SPDX-License-Identifier: MIT
// Spell checking in text fields, in the user's languages.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace platform::backend {

// The dictionary names (en_US, de) for the locale's language names (as
// g_get_language_names gives them, "en_US.UTF-8", "en_US", "en", "C"), in
// order and without repeats, keeping those for which a dictionary exists in
// one of `folders`.
std::vector<std::string> spelling_languages(std::span<const char* const> language_names,
                                            std::span<const std::filesystem::path> folders);

// Turns spell checking on for the context in the user's languages.
void enable_spell_checking(WebKitWebContext* context);

}  // namespace platform::backend
