// SPDX-License-Identifier: MIT
#pragma once

#include "platform/app.h"
#include "platform/url/url.h"

namespace tavora {

// Builds the main window and its web view on the cloud workbench URL.
platform::Result<void> setup(platform::App& app, platform::url::Url cloud_url);

}  // namespace tavora
