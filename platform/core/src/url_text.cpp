// SPDX-License-Identifier: MIT
#include "url_text.h"

#include <algorithm>
#include <cstddef>

namespace platform::detail {
namespace {

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

SplitUrl split_url(std::string_view url) {
  SplitUrl parts;
  std::size_t colon = url.find(':');
  std::size_t rest = 0;
  if (colon != std::string_view::npos && colon > 0 &&
      std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), is_scheme_char)) {
    parts.scheme = url.substr(0, colon);
    rest = colon + 1;
    if (url.substr(rest, 2) == "//") {
      std::size_t end = url.find_first_of("/?#", rest + 2);
      if (end == std::string_view::npos) end = url.size();
      parts.has_authority = true;
      parts.authority = url.substr(rest + 2, end - rest - 2);
      rest = end;
    }
  }
  std::size_t path_end = url.find_first_of("?#", rest);
  if (path_end == std::string_view::npos) path_end = url.size();
  parts.path = url.substr(rest, path_end - rest);
  return parts;
}

std::string_view without_user_info(std::string_view authority) {
  std::size_t at = authority.rfind('@');
  return at == std::string_view::npos ? authority : authority.substr(at + 1);
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace platform::detail
