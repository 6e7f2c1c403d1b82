// SPDX-License-Identifier: MIT
// The app-local origin: the origin under which a web view is served the
// embedded content, and the responses it gives.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/config.h"
#include "platform/embedded_content.h"
#include "platform/url/url.h"

namespace platform {

inline constexpr std::string_view APP_LOCAL_SCHEME = "app";

// How one backend exposes the app-local scheme to its web views.
struct AppLocalOrigin {
  std::string_view scheme;  // scheme of the origin pages see
  std::string_view host;
  std::span<const std::string_view> served_schemes;  // schemes the application serves locally

  std::string origin() const;     // "<scheme>://<host>"
  std::string start_url() const;  // origin() + "/"
};

inline constexpr std::string_view SERVED_SCHEMES[] = {APP_LOCAL_SCHEME};

// A custom scheme of its own: "app://localhost".
inline constexpr AppLocalOrigin LINUX_APP_LOCAL_ORIGIN{APP_LOCAL_SCHEME, "localhost",
                                                       SERVED_SCHEMES};
// Custom schemes reached through an http origin "<scheme>.localhost".
inline constexpr AppLocalOrigin WINDOWS_APP_LOCAL_ORIGIN{"http", "app.localhost", SERVED_SCHEMES};

struct AppLocalResponse {
  std::uint16_t status = 200;
  std::vector<HttpHeader> headers;
  std::string body;
};

// The answer to one request of the app-local origin. `start_url` is the
// requesting web view's start URL, whose origin is sent as
// Access-Control-Allow-Origin. The request's path, percent-decoded, is looked
// up in `content`, falling back to "/index.html". The configuration's content
// security policy (HTML only) and extra headers are added when present.
AppLocalResponse respond_app_local(const EmbeddedContent& content, const ShellConfig& config,
                                   const url::Url& request_url, const url::Url& start_url);

// "<scheme>://<host>[:<port>]" without user information, path or trailing
// "/", for special and non-special schemes alike (the app-local scheme is
// not special); "null" when the URL has no host or an empty one.
std::string origin_of(const url::Url& url);

}  // namespace platform
