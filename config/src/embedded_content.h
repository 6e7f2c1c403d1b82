// SPDX-License-Identifier: MIT
#pragma once

#include "platform/embedded_content.h"

namespace tavora {

// The content folder, compressed at build time (generated source).
platform::EmbeddedContent embedded_content();

}  // namespace tavora
