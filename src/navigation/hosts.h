// SPDX-License-Identifier: MIT
// The service's addresses, fixed at build time.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include <tavora/build_settings.h>

namespace tavora {
namespace detail {

// Two string literals joined at compile time, NUL-terminated.
template <std::size_t A, std::size_t B>
struct JoinedText {
  std::array<char, A + B - 1> chars{};
  constexpr std::string_view view() const { return {chars.data(), chars.size() - 1}; }
};

template <std::size_t A, std::size_t B>
constexpr JoinedText<A, B> join(const char (&a)[A], const char (&b)[B]) {
  JoinedText<A, B> out;
  for (std::size_t i = 0; i + 1 < A; ++i) out.chars[i] = a[i];
  for (std::size_t i = 0; i < B; ++i) out.chars[A - 1 + i] = b[i];
  return out;
}

inline constexpr auto CLOUD_URL_TEXT = join("https://", build::HOME_DOMAIN);
inline constexpr auto WWW_HOST = join("www.", build::HOME_DOMAIN);
inline constexpr auto IMG_HOST = join("img.", build::HOME_DOMAIN);

}  // namespace detail

// The cloud workbench: https on the home domain, nothing else. Parsed once by
// the entry function; its serialisation gains the root path ("/").
inline constexpr std::string_view CLOUD_URL = detail::CLOUD_URL_TEXT.view();

// The hosts that top-level https navigations may reach, in this order: lower-case
// ASCII, without port or trailing dot, compared whole. The first is CLOUD_URL's host.
inline constexpr std::array<std::string_view, 4> ALLOWED_HOSTS = {
    std::string_view(build::HOME_DOMAIN),
    detail::WWW_HOST.view(),
    std::string_view(build::MEDIA_HOST),
    detail::IMG_HOST.view(),
};

}  // namespace tavora
