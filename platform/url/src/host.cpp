// SPDX-License-Identifier: MIT
// Host parsing and serialisation: https://url.spec.whatwg.org/#hosts-(domains-and-ip-addresses)
#include "host.h"

#include <array>
#include <cstdint>
#include <optional>

#include "chars.h"
#include "idna.h"

namespace platform::url::detail {

namespace {

std::unexpected<const char*> failure(const char* validation_error) {
  return std::unexpected(validation_error);
}

// Numbers at or above this fail every IPv4 check, so parsing may stop growing there.
constexpr std::uint64_t IPV4_NUMBER_LIMIT = std::uint64_t{1} << 32;

// https://url.spec.whatwg.org/#ipv4-number-parser
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] | 0x20) == 'x') {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char c : input) {
    unsigned digit = 0;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = hex_value(c);
    } else if (is_ascii_digit(c) && static_cast<unsigned>(c - '0') < radix) {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    if (value > IPV4_NUMBER_LIMIT) value = IPV4_NUMBER_LIMIT;
  }
  return value;
}

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input) {
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  // A number ends in a digit, a hex digit or the x of "0x".
  if (input.empty() || !(is_ascii_hex_digit(input.back()) || (input.back() | 0x20) == 'x')) {
    return false;
  }
  const std::string_view last = input.substr(input.rfind('.') + 1);
  bool all_digits = !last.empty();
  for (const char c : last) all_digits = all_digits && is_ascii_digit(c);
  return all_digits || parse_ipv4_number(last).has_value();
}

// https://url.spec.whatwg.org/#concept-ipv4-parser
Step<std::uint32_t> parse_ipv4(std::string_view input) {
  // A trailing empty part is dropped (with a validation error only).
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  std::size_t part_count = 1;
  for (const char c : input) part_count += c == '.' ? 1 : 0;
  if (part_count > 4) return failure("IPv4-too-many-parts");

  std::array<std::uint64_t, 4> numbers{};
  std::size_t start = 0;
  for (std::size_t i = 0; i < part_count; ++i) {
    const std::size_t dot = input.find('.', start);
    const auto number = parse_ipv4_number(input.substr(start, dot - start));
    if (!number) return failure("IPv4-non-numeric-part");
    numbers[i] = *number;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < part_count; ++i) {
    if (numbers[i] > 255) return failure("IPv4-out-of-range-part");
  }
  std::uint64_t ipv4 = numbers[part_count - 1];
  if (ipv4 >= std::uint64_t{1} << (8 * (5 - part_count))) return failure("IPv4-out-of-range-part");
  for (std::size_t i = 0; i + 1 < part_count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

// https://url.spec.whatwg.org/#concept-ipv4-serializer
void serialize_ipv4(std::uint32_t address, std::string& out) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned octet = (address >> shift) & 0xFF;
    if (octet >= 100) out.push_back(static_cast<char>('0' + octet / 100));
    if (octet >= 10) out.push_back(static_cast<char>('0' + octet / 10 % 10));
    out.push_back(static_cast<char>('0' + octet % 10));
    if (shift != 0) out.push_back('.');
  }
}

using Ipv6Address = std::array<std::uint16_t, 8>;

// https://url.spec.whatwg.org/#concept-ipv6-parser (step numbers of the Standard).
Step<Ipv6Address> parse_ipv6(std::string_view input) {
  constexpr int EOF_CODE_POINT = -1;
  const auto c = [&](std::size_t i) {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : EOF_CODE_POINT;
  };
  Ipv6Address address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;

  // 5. A leading "::".
  if (c(pointer) == ':') {
    if (c(pointer + 1) != ':') return failure("IPv6-invalid-compression");
    pointer += 2;
    compress = ++piece_index;
  }
  // 6. The pieces.
  while (c(pointer) != EOF_CODE_POINT) {
    if (piece_index == 8) return failure("IPv6-too-many-pieces");
    if (c(pointer) == ':') {
      if (compress) return failure("IPv6-multiple-compression");
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && c(pointer) != EOF_CODE_POINT && is_ascii_hex_digit(input[pointer])) {
      value = value * 0x10 + hex_value(input[pointer]);
      ++pointer;
      ++length;
    }
    if (c(pointer) == '.') {
      // 6.6. An IPv4 address in the last two pieces.
      if (length == 0) return failure("IPv4-in-IPv6-invalid-code-point");
      pointer -= length;
      if (piece_index > 6) return failure("IPv4-in-IPv6-too-many-pieces");
      int numbers_seen = 0;
      while (c(pointer) != EOF_CODE_POINT) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (c(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return failure("IPv4-in-IPv6-invalid-code-point");
          }
        }
        if (c(pointer) == EOF_CODE_POINT || !is_ascii_digit(input[pointer])) {
          return failure("IPv4-in-IPv6-invalid-code-point");
        }
        while (c(pointer) != EOF_CODE_POINT && is_ascii_digit(input[pointer])) {
          const int number = input[pointer] - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return failure("IPv4-in-IPv6-invalid-code-point");
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return failure("IPv4-in-IPv6-out-of-range-part");
          ++pointer;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return failure("IPv4-in-IPv6-too-few-parts");
      break;
    }
    if (c(pointer) == ':') {
      ++pointer;
      if (c(pointer) == EOF_CODE_POINT) return failure("IPv6-invalid-code-point");
    } else if (c(pointer) != EOF_CODE_POINT) {
      return failure("IPv6-invalid-code-point");
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // 7. Move the pieces after the compression to the end.
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return failure("IPv6-too-few-pieces");
  }
  return address;
}

// https://url.spec.whatwg.org/#concept-ipv6-serializer, in brackets.
void serialize_ipv6(const Ipv6Address& address, std::string& out) {
  // The first longest run of two or more zero pieces is compressed.
  std::size_t compress = 8;
  std::size_t longest = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > longest) {
      compress = i;
      longest = end - i;
    }
    i = end == i ? i + 1 : end;
  }
  static constexpr char HEX[] = "0123456789abcdef";
  out.push_back('[');
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == compress) {
      out.append(i == 0 ? "::" : ":");
      i += longest - 1;
      continue;
    }
    const unsigned piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xF;
      started = started || digit != 0 || shift == 0;
      if (started) out.push_back(HEX[digit]);
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
}

// https://url.spec.whatwg.org/#concept-opaque-host-parser
Step<HostType> parse_opaque_host(std::string_view input, std::string& out) {
  for (const char c : input) {
    if (in_set(c, FORBIDDEN_HOST)) return failure("host-invalid-code-point");
  }
  percent_encode_append(out, input, C0_CONTROL_SET);
  return input.empty() ? HostType::Empty : HostType::Opaque;
}

}  // namespace

Step<void> domain_to_ascii(std::string_view domain, std::string& out) {
  const std::size_t start = out.size();
  // An ASCII domain is only lowercased, whatever UTS #46 would say about it.
  // Lowercase optimistically and collect the classes of the bytes on the way.
  out.resize(start + domain.size());
  char* lowered = out.data() + start;
  CharClasses seen = 0;
  for (std::size_t i = 0; i < domain.size(); ++i) {
    seen |= classes_of(domain[i]);
    lowered[i] = ascii_lower(domain[i]);
  }
  if ((seen & NON_ASCII) != 0) {
    out.resize(start);
    // Ill-formed UTF-8 decodes to U+FFFD, which UTS #46 disallows.
    if (!is_valid_utf8(domain) || !uts46_to_ascii(domain, out)) return failure("domain-to-ASCII");
    seen = 0;
    for (const char c : std::string_view(out).substr(start)) seen |= classes_of(c);
  }
  if (out.size() == start) return failure("domain-to-ASCII");
  if ((seen & FORBIDDEN_DOMAIN) != 0) {
    out.resize(start);
    return failure("domain-invalid-code-point");
  }
  return {};
}

Step<HostType> parse_host(std::string_view input, bool is_opaque, std::string& out) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return failure("IPv6-unclosed");
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(address.error());
    serialize_ipv6(*address, out);
    return HostType::IPv6;
  }
  if (is_opaque) return parse_opaque_host(input, out);

  // The usual host needs neither percent-decoding nor UTS #46: lowercase it
  // straight into out, and take the long way only when that is not enough.
  const std::size_t start = out.size();
  const CharClasses seen = append_ascii_lowercase(out, input);
  if ((seen & (NON_ASCII | FORBIDDEN_DOMAIN)) != 0 || input.empty()) {
    out.resize(start);
    // The domain is the UTF-8 decoding of the percent-decoded input.
    std::string decoded;
    std::string_view domain = input;
    if (input.find('%') != std::string_view::npos) {
      percent_decode_append(decoded, input);
      domain = decoded;
    }
    if (auto ascii = domain_to_ascii(domain, out); !ascii) return std::unexpected(ascii.error());
  }

  const std::string_view ascii_domain = std::string_view(out).substr(start);
  if (ends_in_a_number(ascii_domain)) {
    const auto ipv4 = parse_ipv4(ascii_domain);
    out.resize(start);
    if (!ipv4) return std::unexpected(ipv4.error());
    serialize_ipv4(*ipv4, out);
    return HostType::IPv4;
  }
  return HostType::Domain;
}

}  // namespace platform::url::detail
