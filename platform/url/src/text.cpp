// SPDX-License-Identifier: MIT
#include "chars.h"
#include "platform/url/url.h"

namespace platform::url::detail {

namespace {

// The Encoding Standard's UTF-8 decoder (https://encoding.spec.whatwg.org/#utf-8-decoder).
// Calls emit(start, length) for each well-formed sequence and emit(0, 0) for each error.
template <class Emit>
void decode_utf8(std::string_view in, Emit emit) {
  std::size_t needed = 0;
  std::size_t seen = 0;
  std::size_t start = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (needed == 0) {
      start = i;
      if (b <= 0x7F) {
        emit(i, 1);
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
      } else if (b >= 0xE0 && b <= 0xEF) {
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3;
      } else {
        emit(0, 0);
      }
      continue;
    }
    if (b < lower || b > upper) {
      // The byte does not continue the sequence: report it and read the byte again.
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      emit(0, 0);
      --i;
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    if (++seen == needed) {
      emit(start, needed + 1);
      needed = seen = 0;
    }
  }
  if (needed != 0) emit(0, 0);
}

}  // namespace

bool is_valid_utf8(std::string_view in) {
  bool valid = true;
  decode_utf8(in, [&](std::size_t, std::size_t length) { valid = valid && length != 0; });
  return valid;
}

std::string utf8_with_replacement(std::string_view in) {
  std::string out;
  out.reserve(in.size() + 8);
  decode_utf8(in, [&](std::size_t start, std::size_t length) {
    if (length == 0) {
      out.append("\xEF\xBF\xBD");
    } else {
      out.append(in.data() + start, length);
    }
  });
  return out;
}

}  // namespace platform::url::detail

namespace platform::url {

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  detail::percent_decode_append(out, text);
  return out;
}

std::string ascii_lowercase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  detail::append_ascii_lowercase(out, text);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (detail::ascii_lower(a[i]) != detail::ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace platform::url
