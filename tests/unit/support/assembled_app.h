// SPDX-License-Identifier: MIT
// The application as the shell assembles it, on a test's backend: for the
// fake backend's tests, the bounded-resources tests and the fuzzers.
#pragma once

#include <memory>

#include "platform/host/app_state.h"

namespace platform::testing {

// `backend` started and the core command groups on the invoke channel, with
// invoke key "key"; throws when the backend does not start.
std::shared_ptr<AppState> assembled(ShellContext context, std::unique_ptr<Backend> backend);

}  // namespace platform::testing
