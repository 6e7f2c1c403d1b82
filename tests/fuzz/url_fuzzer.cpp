// SPDX-License-Identifier: MIT
// libFuzzer target: any byte string parses or fails cleanly, and every URL
// that parses serialises to an href that parses back to itself, with
// components that add up to that href.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/url/url.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void check_url(const platform::url::Url& url) {
  const auto again = platform::url::parse(url.href());
  check(again.has_value() && again->href() == url.href());

  std::string joined(url.protocol());
  if (url.has_host()) {
    joined += "//";
    joined += url.username();
    if (!url.password().empty()) joined.append(":").append(url.password());
    if (!url.username().empty() || !url.password().empty()) joined += "@";
    joined += url.host();
  } else if (!url.has_opaque_path() && url.pathname().starts_with("//")) {
    joined += "/.";
  }
  joined += url.pathname();
  check(url.href().starts_with(joined));
  // search and hash are "" for an empty query or fragment, which href shows as "?" or "#".
  std::string_view rest = url.href().substr(joined.size());
  const auto take = [&](std::string_view part, char mark) {
    if (part.empty()) {
      if (rest.starts_with(mark)) rest.remove_prefix(1);
      return;
    }
    check(part.front() == mark && rest.starts_with(part));
    rest.remove_prefix(part.size());
  };
  take(url.search(), '?');
  take(url.hash(), '#');
  check(rest.empty());
  (void)url.origin();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static const auto bases = [] {
    const char* texts[] = {"https://user:pass@example.com:8443/a/b?q#f", "file:///C:/a/b",
                           "sc://host/a/b", "sc:/a/b", "about:blank"};
    std::vector<platform::url::Url> out;
    for (const char* text : texts) out.push_back(*platform::url::parse(text));
    return out;
  }();
  if (const auto url = platform::url::parse(input)) check_url(*url);
  for (const auto& base : bases) {
    if (const auto url = platform::url::parse(input, &base)) check_url(*url);
  }
  (void)platform::url::domain_to_ascii(input);
  return 0;
}
