// SPDX-License-Identifier: MIT
#include "platform/app_local.h"

#include <algorithm>
#include <array>
#include <utility>

namespace platform {
namespace {

constexpr std::string_view FALLBACK_PATH = "/index.html";

constexpr std::array<std::pair<std::string_view, std::string_view>, 17> CONTENT_TYPES{{
    {"css", "text/css"},
    {"gif", "image/gif"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/x-icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"mjs", "text/javascript"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
    {"wasm", "application/wasm"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
}};

std::string_view content_type_for(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  // Extension-less paths ("/", "/dir/", "/route") are answered with the page.
  if (dot == std::string_view::npos || dot == 0) return "text/html";
  std::string_view extension = name.substr(dot + 1);
  auto found = std::ranges::find_if(
      CONTENT_TYPES, [&](const auto& entry) { return url::ascii_iequals(entry.first, extension); });
  return found == CONTENT_TYPES.end() ? "application/octet-stream" : found->second;
}

}  // namespace

std::string AppLocalOrigin::origin() const {
  return std::string(scheme) + "://" + std::string(host);
}

std::string AppLocalOrigin::start_url() const { return origin() + "/"; }

std::string origin_of(const url::Url& url) {
  if (url.hostname().empty()) return "null";
  return std::string(url.scheme()) + "://" + std::string(url.host());
}

AppLocalResponse respond_app_local(const EmbeddedContent& content, const ShellConfig& config,
                                   const url::Url& request_url, const url::Url& start_url) {
  std::string path = url::percent_decode(request_url.pathname());
  // push_back, not = "/": GCC 12 at -O3 misreads that as an overlapping copy (GCC bug 105329).
  if (path.empty()) path.push_back('/');

  AppLocalResponse response;
  std::optional<std::string> body = content.get(path);
  if (!body) body = content.get(FALLBACK_PATH);
  bool is_html = false;
  if (body) {
    std::string_view type = content_type_for(path);
    is_html = type == "text/html";
    response.status = 200;
    response.headers.push_back({"Content-Type", std::string(type)});
    response.body = std::move(*body);
  } else {
    response.status = 500;
    response.headers.push_back({"Content-Type", "text/plain"});
    response.body = "asset not found: " + path;
  }
  response.headers.push_back({"Access-Control-Allow-Origin", origin_of(start_url)});
  if (is_html && config.content_security_policy) {
    response.headers.push_back({"Content-Security-Policy", *config.content_security_policy});
  }
  if (config.extra_response_headers) {
    for (const HttpHeader& header : *config.extra_response_headers) {
      response.headers.push_back(header);
    }
  }
  return response;
}

}  // namespace platform
