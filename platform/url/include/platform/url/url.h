// SPDX-License-Identifier: MIT
// A parser for the WHATWG URL Standard: https://url.spec.whatwg.org/
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform::url {

enum class HostType : std::uint8_t { None, Domain, IPv4, IPv6, Opaque, Empty };

class UrlParser;

// A parsed URL. It holds its serialisation (href) and the offsets of each
// component inside it, so component accessors return views into href.
// A default-constructed Url is empty: every accessor returns "".
class Url {
 public:
  Url() = default;

  std::string_view href() const { return href_; }
  // Without ':'.
  std::string_view scheme() const { return std::string_view(href_).substr(0, scheme_end_); }
  std::string_view protocol() const;  // with ':'
  std::string_view username() const;
  std::string_view password() const;
  // The serialised host without port ("" when null or empty); IPv6 in brackets.
  std::string_view hostname() const {
    if (!has_host()) return {};
    return std::string_view(href_).substr(host_start_, host_end_ - host_start_);
  }
  // hostname plus ":port" when a port is set.
  std::string_view host() const;
  HostType host_type() const { return host_type_; }
  // False only when the host is null.
  bool has_host() const { return host_type_ != HostType::None; }
  std::string_view port() const;  // "" when null
  std::optional<std::uint16_t> port_number() const;
  std::string_view pathname() const;
  bool has_opaque_path() const { return opaque_path_; }
  std::string_view search() const;  // "" or "?..."
  std::string_view hash() const;    // "" or "#..."
  bool is_special() const { return scheme_kind_ != SchemeKind::NotSpecial; }
  // The serialised origin ("null" for an opaque origin).
  std::string origin() const;

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend class UrlParser;

  enum class SchemeKind : std::uint8_t { NotSpecial, Http, Https, Ws, Wss, Ftp, File };
  static constexpr std::size_t NPOS = std::string::npos;

  std::size_t path_end() const;

  // href = scheme ":" ["//" [username [":" password] "@"] host [":" port]] ["/."] path
  //        ["?" query] ["#" fragment]
  std::string href_;
  std::size_t scheme_end_ = 0;         // index of ':'
  std::size_t username_end_ = 0;       // the username starts at scheme_end_ + 3
  std::size_t host_start_ = 0;         // after '@' when there are credentials
  std::size_t host_end_ = 0;           // ':' of the port or the start of the path
  std::size_t path_start_ = 0;         // after the "/." that keeps "//" out of the authority
  std::size_t query_start_ = NPOS;     // index of '?'
  std::size_t fragment_start_ = NPOS;  // index of '#'
  std::int32_t port_ = -1;
  HostType host_type_ = HostType::None;
  SchemeKind scheme_kind_ = SchemeKind::NotSpecial;
  bool opaque_path_ = false;
};

// Parses input against an optional base URL. Never throws; any byte string is
// safe: invalid UTF-8 is decoded with replacement first. On failure the
// description names the Standard's validation error that made parsing fail.
Result<Url> parse(std::string_view input, const Url* base = nullptr);

// Domain to ASCII with beStrict = false (UTS #46 through ICU for non-ASCII input).
Result<std::string> domain_to_ascii(std::string_view domain);

// https://url.spec.whatwg.org/#percent-decode: a "%" not followed by two hex
// digits stays as it is. The result is bytes, not necessarily UTF-8.
std::string percent_decode(std::string_view text);

// ASCII case folding: only A-Z change; other bytes compare as they are.
std::string ascii_lowercase(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace platform::url
