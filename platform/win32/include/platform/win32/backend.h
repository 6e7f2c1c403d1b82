// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include "platform/backend.h"

namespace platform {

// The Windows backend: Win32 windows, each with a WebView2 web view.
std::unique_ptr<Backend> make_win32_backend();

}  // namespace platform
