// SPDX-License-Identifier: MIT
// Built when the WebView2 SDK is not available: everything but the web view
// itself works, and creating one fails with this error.
#include "engine.h"

namespace platform::win32 {

Result<std::unique_ptr<Engine>> create_engine(const EngineOptions&) {
  return fail(
      "this build has no WebView2 engine binding (built without the WebView2 SDK); it cannot "
      "show web content");
}

}  // namespace platform::win32
