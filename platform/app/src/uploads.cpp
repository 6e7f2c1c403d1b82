// SPDX-License-Identifier: MIT
#include "platform/uploads.h"

#include <cctype>

#include "platform/words.h"

namespace platform {
namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f");
  return text.substr(first, last - first + 1);
}

bool plain(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// "*.[pP][dD][fF]": GTK's patterns are case-sensitive, an extension is not.
std::string extension_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u) != 0) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

// type "/" subtype, or type "/*", of token characters.
bool mime_type(std::string_view token) {
  const auto slash = token.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == token.size()) return false;
  const auto token_char = [](char c) {
    return plain(c) || std::string_view("!#$&-^_.+").find(c) != std::string_view::npos;
  };
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (i == slash) continue;
    const bool star = token[i] == '*' && i == slash + 1 && i + 1 == token.size();
    if (!star && !token_char(token[i])) return false;
  }
  return token.substr(0, slash) != "*";
}

}  // namespace

UploadFilter upload_filter(std::string_view accept) {
  UploadFilter filter;
  while (!accept.empty()) {
    const auto comma = accept.find(',');
    const std::string_view token = trimmed(accept.substr(0, comma));
    accept = comma == std::string_view::npos ? std::string_view() : accept.substr(comma + 1);
    if (token.size() > 1 && token[0] == '.') {
      const std::string_view extension = token.substr(1);
      bool ok = true;
      for (char c : extension) ok = ok && (plain(c) || c == '-' || c == '_' || c == '.');
      if (!ok) continue;
      filter.patterns.push_back(extension_pattern(extension));
      if (!filter.name.empty()) filter.name += ", ";
      filter.name += token;
    } else if (mime_type(token)) {
      std::string type(token);
      for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      filter.mime_types.push_back(type);
      if (!filter.name.empty()) filter.name += ", ";
      filter.name += type;
    }
  }
  return filter;
}

std::string all_files_filter_name() { return tr("All files"); }

}  // namespace platform
