// SPDX-License-Identifier: MIT
// Code point classes, percent-encode sets and percent-encoding of the URL Standard.
// Inputs are UTF-8, so every non-ASCII byte is percent-encoded by every set.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::url::detail {

constexpr bool is_ascii_alpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_hex_digit(char c) {
  return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
constexpr bool is_ascii_alphanumeric(char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
}
constexpr unsigned hex_value(char c) {
  return is_ascii_digit(c) ? static_cast<unsigned>(c - '0')
                           : static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

// https://url.spec.whatwg.org/#percent-encoded-bytes
enum EncodeSet : std::uint8_t {
  C0_CONTROL_SET = 1 << 0,
  FRAGMENT_SET = 1 << 1,
  QUERY_SET = 1 << 2,
  SPECIAL_QUERY_SET = 1 << 3,
  PATH_SET = 1 << 4,
  USERINFO_SET = 1 << 5,
  // Not percent-encode sets: forbidden host and domain code points.
  FORBIDDEN_HOST = 1 << 6,
  FORBIDDEN_DOMAIN = 1 << 7,
};

constexpr bool in_string(unsigned char b, std::string_view chars) {
  return chars.find(static_cast<char>(b)) != std::string_view::npos;
}

constexpr std::array<std::uint8_t, 256> make_char_table() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    const auto b = static_cast<unsigned char>(i);
    const bool c0 = b < 0x20 || b > 0x7E;
    const bool fragment = c0 || in_string(b, " \"<>`");
    const bool query = c0 || in_string(b, " \"#<>");
    const bool special_query = query || b == '\'';
    const bool path = query || in_string(b, "?^`{}");
    const bool userinfo = path || in_string(b, "/:;=@[\\]^|");
    const bool forbidden_host = b == 0 || in_string(b, "\t\n\r #/:<>?@[\\]^|");
    const bool forbidden_domain = forbidden_host || b < 0x20 || b == '%' || b == 0x7F;
    table[i] = static_cast<std::uint8_t>(
        (c0 ? C0_CONTROL_SET : 0) | (fragment ? FRAGMENT_SET : 0) | (query ? QUERY_SET : 0) |
        (special_query ? SPECIAL_QUERY_SET : 0) | (path ? PATH_SET : 0) |
        (userinfo ? USERINFO_SET : 0) | (forbidden_host ? FORBIDDEN_HOST : 0) |
        (forbidden_domain ? FORBIDDEN_DOMAIN : 0));
  }
  return table;
}

inline constexpr std::array<std::uint8_t, 256> CHAR_TABLE = make_char_table();

constexpr bool in_set(char c, EncodeSet set) {
  return (CHAR_TABLE[static_cast<unsigned char>(c)] & set) != 0;
}

// https://url.spec.whatwg.org/#string-utf-8-percent-encode, appending to out.
inline void percent_encode_append(std::string& out, std::string_view in, EncodeSet set) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::size_t run = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (!in_set(in[i], set)) continue;
    out.append(in.data() + run, i - run);
    const auto b = static_cast<unsigned char>(in[i]);
    const char encoded[3] = {'%', HEX[b >> 4], HEX[b & 0xF]};
    out.append(encoded, 3);
    run = i + 1;
  }
  out.append(in.data() + run, in.size() - run);
}

// https://url.spec.whatwg.org/#percent-decode, appending to out.
inline void percent_decode_append(std::string& out, std::string_view in) {
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && is_ascii_hex_digit(in[i + 1]) &&
        is_ascii_hex_digit(in[i + 2])) {
      out.push_back(static_cast<char>(hex_value(in[i + 1]) << 4 | hex_value(in[i + 2])));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
}

bool is_ascii(std::string_view in);

// True when in is well-formed UTF-8.
bool is_valid_utf8(std::string_view in);

// https://encoding.spec.whatwg.org/#utf-8-decode-without-bom, re-encoded: each
// ill-formed subsequence becomes U+FFFD, as the Encoding Standard's decoder does.
std::string utf8_with_replacement(std::string_view in);

}  // namespace platform::url::detail
