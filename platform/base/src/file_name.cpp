// SPDX-License-Identifier: MIT
#include "platform/file_name.h"

#include <cstdint>

namespace platform {
namespace {

// The length of the UTF-8 sequence at `at`, or 0 when it is not well-formed.
std::size_t sequence_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<std::uint8_t>(text[at]);
  std::size_t length = 0;
  std::uint32_t code = 0;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  constexpr std::uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < SMALLEST[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  // C1 controls and the bidirectional overrides can disguise an extension.
  if ((code >= 0x80 && code <= 0x9F) || (code >= 0x202A && code <= 0x202E) ||
      (code >= 0x2066 && code <= 0x2069)) {
    return 0;
  }
  return length;
}

// Cuts `name` to at most `limit` bytes on a character boundary.
std::string cut(std::string_view name, std::size_t limit) {
  std::size_t end = 0;
  while (end < name.size()) {
    const std::size_t length = sequence_length(name, end);
    if (end + length > limit) break;
    end += length;
  }
  return std::string(name.substr(0, end));
}

}  // namespace

std::string safe_file_name(std::string_view suggested) {
  // The last component, whichever separator the sender had in mind.
  if (auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos) {
    suggested.remove_prefix(slash + 1);
  }
  std::string name;
  for (std::size_t at = 0; at < suggested.size();) {
    const std::size_t length = sequence_length(suggested, at);
    if (length == 0) {
      name += '_';
      ++at;
      continue;
    }
    const char c = suggested[at];
    if (length == 1 && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)) {
      name += '_';
    } else {
      name.append(suggested.substr(at, length));
    }
    at += length;
  }
  // Hidden files and names that read as another folder are not offered.
  const auto first = name.find_first_not_of(". ");
  name.erase(0, first == std::string::npos ? name.size() : first);
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  if (name.empty()) return std::string(FALLBACK_FILE_NAME);
  if (name.size() <= MAX_FILE_NAME_BYTES) return name;

  const auto dot = name.rfind('.');
  const std::size_t extension = dot == std::string::npos ? 0 : name.size() - dot;
  if (extension > 0 && extension <= 16) {
    return cut(name, MAX_FILE_NAME_BYTES - extension) + name.substr(dot);
  }
  return cut(name, MAX_FILE_NAME_BYTES);
}

}  // namespace platform
