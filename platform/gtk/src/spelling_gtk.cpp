// SPDX-License-Identifier: MIT
#include "spelling_gtk.h"

#include <algorithm>
#include <array>
#include <system_error>

namespace platform::backend {
namespace {

// Where the engine's spell checker (Enchant with Hunspell) finds dictionaries.
const std::array<std::filesystem::path, 3> DICTIONARY_FOLDERS = {
    "/usr/share/hunspell", "/usr/share/myspell", "/usr/share/myspell/dicts"};

// "en_US.UTF-8@euro" -> "en_US"; "C" and "POSIX" name no language.
std::string dictionary_name(std::string_view language) {
  language = language.substr(0, language.find_first_of(".@"));
  if (language.empty() || language == "C" || language == "POSIX") return {};
  return std::string(language);
}

bool has_dictionary(const std::string& name, std::span<const std::filesystem::path> folders) {
  return std::ranges::any_of(folders, [&name](const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::exists(folder / (name + ".dic"), error);
  });
}

}  // namespace

std::vector<std::string> spelling_languages(std::span<const char* const> language_names,
                                            std::span<const std::filesystem::path> folders) {
  std::vector<std::string> languages;
  for (const char* language : language_names) {
    if (language == nullptr) continue;
    std::string name = dictionary_name(language);
    if (name.empty() || std::ranges::find(languages, name) != languages.end()) continue;
    if (has_dictionary(name, folders)) languages.push_back(std::move(name));
  }
  return languages;
}

void enable_spell_checking(WebKitWebContext* context) {
  const gchar* const* names = g_get_language_names();
  std::size_t count = 0;
  while (names[count] != nullptr) ++count;
  std::vector<std::string> languages =
      spelling_languages(std::span(names, count), DICTIONARY_FOLDERS);
  // The untranslated locale (C) is English.
  if (languages.empty()) {
    const char* const english[] = {"en_US"};
    languages = spelling_languages(english, DICTIONARY_FOLDERS);
  }
  if (languages.empty()) return;
  std::vector<const gchar*> list;
  for (const std::string& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, list.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

}  // namespace platform::backend
