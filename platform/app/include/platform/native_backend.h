// SPDX-License-Identifier: MIT
// The backend of the system the program is built for. Declared here, above
// the backends, and defined by each: the build links exactly one.
#pragma once

#include <memory>

#include "platform/backend.h"

namespace platform {

// A new, unstarted backend: GTK 3 and WebKitGTK on Linux, Win32 and WebView2 on Windows.
std::unique_ptr<Backend> make_native_backend();

}  // namespace platform
