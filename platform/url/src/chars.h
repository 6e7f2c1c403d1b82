// SPDX-License-Identifier: MIT
// Code point classes, percent-encode sets and percent-encoding of the URL Standard.
// Inputs are UTF-8, so every non-ASCII byte is percent-encoded by every set.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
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

// Classes of bytes, one table lookup for all of them. The first six are the
// percent-encode sets of https://url.spec.whatwg.org/#percent-encoded-bytes.
using CharClasses = std::uint32_t;
inline constexpr CharClasses C0_CONTROL_SET = 1u << 0;
inline constexpr CharClasses FRAGMENT_SET = 1u << 1;
inline constexpr CharClasses QUERY_SET = 1u << 2;
inline constexpr CharClasses SPECIAL_QUERY_SET = 1u << 3;
inline constexpr CharClasses PATH_SET = 1u << 4;
inline constexpr CharClasses USERINFO_SET = 1u << 5;
inline constexpr CharClasses FORBIDDEN_HOST = 1u << 6;
inline constexpr CharClasses FORBIDDEN_DOMAIN = 1u << 7;
inline constexpr CharClasses SLASH = 1u << 8;
inline constexpr CharClasses BACKSLASH = 1u << 9;
inline constexpr CharClasses QUESTION_MARK = 1u << 10;
inline constexpr CharClasses NUMBER_SIGN = 1u << 11;
inline constexpr CharClasses NON_ASCII = 1u << 12;
inline constexpr CharClasses COMMERCIAL_AT = 1u << 13;
inline constexpr CharClasses HOST_DELIMITER = 1u << 14;     // ':', '[' and ']'
inline constexpr CharClasses DOT_OR_PERCENT = 1u << 15;     // what a dot segment starts with
inline constexpr CharClasses SCHEME_CODE_POINT = 1u << 16;  // ASCII alphanumeric, '+', '-', '.'

constexpr bool in_string(unsigned char b, std::string_view chars) {
  return chars.find(static_cast<char>(b)) != std::string_view::npos;
}

constexpr std::array<CharClasses, 256> make_char_table() {
  std::array<CharClasses, 256> table{};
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
    table[i] =
        ((c0 ? C0_CONTROL_SET : 0) | (fragment ? FRAGMENT_SET : 0) | (query ? QUERY_SET : 0) |
         (special_query ? SPECIAL_QUERY_SET : 0) | (path ? PATH_SET : 0) |
         (userinfo ? USERINFO_SET : 0) | (forbidden_host ? FORBIDDEN_HOST : 0) |
         (forbidden_domain ? FORBIDDEN_DOMAIN : 0) | (b == '/' ? SLASH : 0) |
         (b == '\\' ? BACKSLASH : 0) | (b == '?' ? QUESTION_MARK : 0) |
         (b == '#' ? NUMBER_SIGN : 0) | (b >= 0x80 ? NON_ASCII : 0) |
         (b == '@' ? COMMERCIAL_AT : 0) | (in_string(b, ":[]") ? HOST_DELIMITER : 0) |
         (b == '.' || b == '%' ? DOT_OR_PERCENT : 0) |
         (is_ascii_alphanumeric(static_cast<char>(b)) || in_string(b, "+-.") ? SCHEME_CODE_POINT
                                                                             : 0));
  }
  return table;
}

inline constexpr std::array<CharClasses, 256> CHAR_TABLE = make_char_table();

// std::string::append and push_back without their out-of-line calls: the
// pieces of a URL are short and the buffer is reserved up front. The new size
// is returned as computed here: GCC 12 hands the operation the grown capacity
// instead of the requested size when it reallocates.
inline void append(std::string& out, std::string_view piece) {
  const std::size_t size = out.size();
  const std::size_t new_size = size + piece.size();
  out.resize_and_overwrite(new_size, [&](char* data, std::size_t) {
    std::memcpy(data + size, piece.data(), piece.size());
    return new_size;
  });
}

inline void append(std::string& out, char c) {
  const std::size_t size = out.size();
  out.resize_and_overwrite(size + 1, [&](char* data, std::size_t) {
    data[size] = c;
    return size + 1;
  });
}

constexpr CharClasses classes_of(char c) { return CHAR_TABLE[static_cast<unsigned char>(c)]; }
constexpr bool in_set(char c, CharClasses set) { return (classes_of(c) & set) != 0; }

// The index of the first byte of in at or after from with a class in set, or
// in.size(). Most bytes of a URL belong to no interesting class, so eight are
// looked up and tested together.
inline std::size_t find_class(std::string_view in, std::size_t from, CharClasses set) {
  const auto* data = reinterpret_cast<const unsigned char*>(in.data());
  const auto classes_of_8 = [data](std::size_t at) {
    return CHAR_TABLE[data[at]] | CHAR_TABLE[data[at + 1]] | CHAR_TABLE[data[at + 2]] |
           CHAR_TABLE[data[at + 3]] | CHAR_TABLE[data[at + 4]] | CHAR_TABLE[data[at + 5]] |
           CHAR_TABLE[data[at + 6]] | CHAR_TABLE[data[at + 7]];
  };
  std::size_t i = from;
  for (; i + 8 <= in.size(); i += 8) {
    if ((classes_of_8(i) & set) != 0) break;
  }
  // Fewer than eight bytes are left: when none of the last eight bytes of the
  // input is in set, none from i on is either.
  if (i + 8 > in.size() && in.size() >= 8 && (classes_of_8(in.size() - 8) & set) == 0) {
    return in.size();
  }
  for (; i < in.size(); ++i) {
    if ((CHAR_TABLE[data[i]] & set) != 0) return i;
  }
  return i;
}

// Appends in to out with ASCII upper case letters lowered; returns the union of
// the classes of its bytes. Eight bytes at a time while they are ASCII.
inline CharClasses append_ascii_lowercase(std::string& out, std::string_view in) {
  constexpr std::uint64_t ONES = 0x0101010101010101;
  constexpr std::uint64_t HIGH = 0x8080808080808080;
  const std::size_t start = out.size();
  append(out, in);
  char* data = out.data() + start;
  const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
  CharClasses seen = 0;
  const auto lower_8 = [&](std::size_t at) {
    seen |= CHAR_TABLE[bytes[at]] | CHAR_TABLE[bytes[at + 1]] | CHAR_TABLE[bytes[at + 2]] |
            CHAR_TABLE[bytes[at + 3]] | CHAR_TABLE[bytes[at + 4]] | CHAR_TABLE[bytes[at + 5]] |
            CHAR_TABLE[bytes[at + 6]] | CHAR_TABLE[bytes[at + 7]];
    std::uint64_t v;
    std::memcpy(&v, data + at, 8);
    if ((v & HIGH) != 0) return false;
    // With every byte below 0x80 nothing carries from byte to byte.
    const std::uint64_t at_least_a = v + ONES * (0x80 - 'A');
    const std::uint64_t above_z = v + ONES * (0x80 - 'Z' - 1);
    v |= ((at_least_a & ~above_z) & HIGH) >> 2;
    std::memcpy(data + at, &v, 8);
    return true;
  };
  std::size_t i = 0;
  for (; i + 8 <= in.size(); i += 8) {
    if (!lower_8(i)) break;
  }
  // Lowering a byte twice changes nothing: the rest may overlap what is done.
  if (i + 8 > in.size() && in.size() >= 8 && lower_8(in.size() - 8)) return seen;
  for (; i < in.size(); ++i) {
    seen |= CHAR_TABLE[bytes[i]];
    data[i] = ascii_lower(data[i]);
  }
  return seen;
}

inline void append_percent_encoded(std::string& out, char c) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  const auto b = static_cast<unsigned char>(c);
  const char encoded[3] = {'%', HEX[b >> 4], HEX[b & 0xF]};
  append(out, std::string_view(encoded, 3));
}

// UTF-8 percent-encodes in[from, ...) with the encode set and appends it to
// out, up to the first byte of a class in stop, which is left alone. Returns
// the index of that byte, or in.size().
inline std::size_t percent_encode_until(std::string& out, std::string_view in, std::size_t from,
                                        CharClasses encode_set, CharClasses stop) {
  const char* data = in.data();
  const CharClasses interesting = encode_set | stop;
  std::size_t run = from;
  std::size_t i = find_class(in, from, interesting);
  while (i < in.size() && (classes_of(data[i]) & stop) == 0) {
    append(out, std::string_view(data + run, i - run));
    append_percent_encoded(out, data[i]);
    run = i + 1;
    i = find_class(in, run, interesting);
  }
  append(out, std::string_view(data + run, i - run));
  return i;
}

// https://url.spec.whatwg.org/#string-utf-8-percent-encode, appending to out.
inline void percent_encode_append(std::string& out, std::string_view in, CharClasses encode_set) {
  percent_encode_until(out, in, 0, encode_set, 0);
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

// True when in is well-formed UTF-8.
bool is_valid_utf8(std::string_view in);

// https://encoding.spec.whatwg.org/#utf-8-decode-without-bom, re-encoded: each
// ill-formed subsequence becomes U+FFFD, as the Encoding Standard's decoder does.
std::string utf8_with_replacement(std::string_view in);

}  // namespace platform::url::detail
