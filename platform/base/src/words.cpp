// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstring>

#include "platform/words.h"
#include "words_table.h"

namespace platform {
namespace {

int compare(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
  return std::strcmp(a, b);
}

}  // namespace

std::string fill_places(std::string_view words, Places places) {
  std::string text;
  text.reserve(words.size());
  while (!words.empty()) {
    const std::size_t open = words.find('{');
    text.append(words.substr(0, open));
    if (open == std::string_view::npos) break;
    words.remove_prefix(open);
    const std::size_t close = words.find('}');
    const auto place =
        close == std::string_view::npos
            ? places.end()
            : std::ranges::find(places, words.substr(1, close - 1),
                                &std::pair<std::string_view, std::string_view>::first);
    if (place == places.end()) {
      text += '{';
      words.remove_prefix(1);
    } else {
      text.append(place->second);
      words.remove_prefix(close + 1);
    }
  }
  return text;
}

const Words* find_words(std::span<const Words> table, const char* english,
                        const char* english_plural) {
  const auto before = [](const Words& entry, const Words& key) {
    const int first = compare(entry.english, key.english);
    return first != 0 ? first < 0 : compare(entry.english_plural, key.english_plural) < 0;
  };
  const Words key{english, english_plural, nullptr};
  const auto found = std::ranges::lower_bound(table, key, before);
  if (found == table.end() || before(key, *found)) return nullptr;
  return &*found;
}

}  // namespace platform
