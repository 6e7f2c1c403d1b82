// SPDX-License-Identifier: MIT
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/url/url.h"

namespace platform::url::detail {

// Failures of the internal steps carry the name of the Standard's validation error.
template <class T>
using Step = std::expected<T, const char*>;

// https://url.spec.whatwg.org/#concept-host-parser: appends the serialised host
// to out. On failure out is left as it was.
Step<HostType> parse_host(std::string_view input, bool is_opaque, std::string& out);

// https://url.spec.whatwg.org/#concept-domain-to-ascii with beStrict = false,
// appending to out. On failure out is left as it was.
Step<void> domain_to_ascii(std::string_view domain, std::string& out);

}  // namespace platform::url::detail
