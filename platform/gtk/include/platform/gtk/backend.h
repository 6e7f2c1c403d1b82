// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include "platform/backend.h"

namespace platform {

// The Linux backend: GTK 3 windows, each with a WebKitGTK web view.
std::unique_ptr<Backend> make_gtk_backend();

}  // namespace platform
