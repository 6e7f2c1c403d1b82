// SPDX-License-Identifier: MIT
// Component accessors of Url: views into href (https://url.spec.whatwg.org/#api).
#include "platform/url/url.h"

namespace platform::url {

namespace {

std::string_view slice(const std::string& s, std::size_t begin, std::size_t end) {
  return std::string_view(s).substr(begin, end - begin);
}

}  // namespace

std::string_view Url::protocol() const {
  return href_.empty() ? std::string_view() : slice(href_, 0, scheme_end_ + 1);
}

std::string_view Url::username() const {
  return has_host() ? slice(href_, scheme_end_ + 3, username_end_) : std::string_view();
}

std::string_view Url::password() const {
  if (!has_host() || username_end_ == host_start_ || href_[username_end_] != ':') return {};
  return slice(href_, username_end_ + 1, host_start_ - 1);
}

std::string_view Url::host() const {
  return has_host() ? slice(href_, host_start_, path_start_) : std::string_view();
}

std::string_view Url::port() const {
  return port_ >= 0 ? slice(href_, host_end_ + 1, path_start_) : std::string_view();
}

std::optional<std::uint16_t> Url::port_number() const {
  if (port_ < 0) return std::nullopt;
  return static_cast<std::uint16_t>(port_);
}

std::size_t Url::path_end() const {
  if (query_start_ != NPOS) return query_start_;
  if (fragment_start_ != NPOS) return fragment_start_;
  return href_.size();
}

std::string_view Url::pathname() const { return slice(href_, path_start_, path_end()); }

std::string_view Url::search() const {
  if (query_start_ == NPOS) return {};
  const std::size_t end = fragment_start_ != NPOS ? fragment_start_ : href_.size();
  return end - query_start_ > 1 ? slice(href_, query_start_, end) : std::string_view();
}

std::string_view Url::hash() const {
  if (fragment_start_ == NPOS || href_.size() - fragment_start_ == 1) return {};
  return slice(href_, fragment_start_, href_.size());
}

// https://url.spec.whatwg.org/#concept-url-origin
std::string Url::origin() const {
  switch (scheme_kind_) {
    case SchemeKind::Http:
    case SchemeKind::Https:
    case SchemeKind::Ws:
    case SchemeKind::Wss:
    case SchemeKind::Ftp: {
      std::string origin(scheme());
      origin.append("://").append(host());
      return origin;
    }
    case SchemeKind::File:
      return "null";  // left to implementations; opaque here
    case SchemeKind::NotSpecial:
      break;
  }
  if (scheme() == "blob") {
    // The origin of the URL in the path, for http(s) only.
    const auto inner = parse(pathname());
    if (inner &&
        (inner->scheme_kind_ == SchemeKind::Http || inner->scheme_kind_ == SchemeKind::Https)) {
      return inner->origin();
    }
  }
  return "null";
}

}  // namespace platform::url
