// SPDX-License-Identifier: MIT
// The application as the shell assembles it, on a test's backend: for the
// fake backend's tests, the bounded-resources tests and the fuzzers.
#pragma once

#include <memory>

#include "platform/app_state.h"

namespace platform::testing {

// `backend` started on `config` and `package`, with the core command layer
// and invoke key "key". Every command is granted to local pages of every
// window, so tests reach the handlers through the gate. Throws when the
// backend does not start.
std::shared_ptr<AppState> assembled(std::unique_ptr<Backend> backend, ShellConfig config = {},
                                    ShellPackageInfo package = {});

}  // namespace platform::testing
