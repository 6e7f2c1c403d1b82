// SPDX-License-Identifier: MIT
// The service's addresses, fixed at build time.
#pragma once

#include <array>
#include <string_view>

#include <tavora/build_settings.h>

#include "platform/joined_text.h"

namespace tavora {
namespace detail {

inline constexpr auto CLOUD_URL_TEXT = platform::join_text("https://", build::HOME_DOMAIN);
inline constexpr auto WWW_HOST = platform::join_text("www.", build::HOME_DOMAIN);
inline constexpr auto IMG_HOST = platform::join_text("img.", build::HOME_DOMAIN);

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
