// SPDX-License-Identifier: MIT
#include "assembled_app.h"

#include <stdexcept>
#include <utility>

#include "platform/command_groups.h"

namespace platform::testing {

std::shared_ptr<AppState> assembled(ShellContext context, std::unique_ptr<Backend> backend) {
  auto app = assemble_app(std::move(context), "key", std::move(backend), core_command_groups());
  if (!app) throw std::runtime_error("the application did not start: " + app.error().description);
  return std::move(*app);
}

}  // namespace platform::testing
