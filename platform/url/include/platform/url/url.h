// SPDX-License-Identifier: MIT
// A parser for the WHATWG URL Standard: https://url.spec.whatwg.org/
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform::url {

enum class HostType : std::uint8_t { None, Domain, IPv4, IPv6, Opaque, Empty };

// A parsed URL. It holds its serialisation (href) and the offsets of each
// component inside it, so component accessors return views into href.
class Url {
 public:
  std::string_view href() const;
  std::string_view scheme() const;    // without ':'
  std::string_view protocol() const;  // with ':'
  std::string_view username() const;
  std::string_view password() const;
  // The serialised host without port ("" when null or empty); IPv6 in brackets.
  std::string_view hostname() const;
  // hostname plus ":port" when a port is set.
  std::string_view host() const;
  HostType host_type() const;
  bool has_host() const;  // false only when the host is null
  std::string_view port() const;  // "" when null
  std::optional<std::uint16_t> port_number() const;
  std::string_view pathname() const;
  bool has_opaque_path() const;
  std::string_view search() const;  // "" or "?..."
  std::string_view hash() const;    // "" or "#..."
  bool is_special() const;
  // The serialised origin ("null" for an opaque origin).
  std::string origin() const;

  // Implementation-defined layout; see url.cpp.
  // (Fields are declared by the parser implementation.)
};

// Parses input against an optional base URL. Never throws; any byte string is safe.
Result<Url> parse(std::string_view input, const Url* base = nullptr);

// Domain to ASCII with beStrict = false (UTS #46 through ICU for non-ASCII input).
Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace platform::url
