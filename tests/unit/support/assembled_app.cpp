// SPDX-License-Identifier: MIT
#include "assembled_app.h"

#include <stdexcept>
#include <utility>

#include "page_calls.h"
#include "platform/command_groups.h"

namespace platform::testing {

std::shared_ptr<AppState> assembled(std::unique_ptr<Backend> backend, ShellConfig config,
                                    ShellPackageInfo package) {
  ShellContext context(std::move(config), std::move(package), EmbeddedContent{}, std::nullopt,
                       full_grant());
  auto app = assemble_app(std::move(context), "key", std::move(backend), core_commands);
  if (!app) throw std::runtime_error("the application did not start: " + app.error().description);
  return std::move(*app);
}

}  // namespace platform::testing
