// SPDX-License-Identifier: MIT
// The entry function of the TavoraAI desktop shell. It reads no argument,
// file or variable of its own: everything is fixed at build time.
#include <cstddef>
#include <optional>
#include <utility>

#include "navigation/hosts.h"
#include "platform/app.h"
#include "platform/command_groups.h"
#include "platform/fatal.h"
#include "platform/native_backend.h"
#include "platform/thread.h"
#include "platform/url/url.h"
#include "tavora/setup.h"
#include "tavora/shell_config.h"

namespace {

// 8 * 1024 * 1024 is 8388608 bytes; the failure message below names the same size.
constexpr std::size_t CONTEXT_THREAD_STACK = std::size_t{8} * 1024 * 1024;

// The callback fills a local by reference, so this relies on run_on_new_thread returning only
// after the callback has ended.
platform::ShellContext build_context_on_own_thread() {
  std::optional<platform::Result<platform::ShellContext>> built;
  auto ran = platform::run_on_new_thread("shell-context", CONTEXT_THREAD_STACK, [&built] {
    built.emplace(tavora::build_shell_context());
  });
  // The thread's own failure is tested first: built is still empty then, and must not be
  // dereferenced.
  if (!ran) platform::fatal("unable to create thread with 8MiB stack", ran.error().description);
  if (!*built) platform::fatal("failed to build the shell context", built->error().description);
  return std::move(**built);
}

}  // namespace

int main() {
  auto cloud_url = platform::url::parse(tavora::CLOUD_URL);
  if (!cloud_url) platform::fatal("valid cloud URL", cloud_url.error().description);

  auto builder =
      platform::Builder::create(platform::make_native_backend(), platform::core_commands);
  // The callback moves the URL out of its capture, hence mutable, and can serve only one call.
  builder.setup([url = std::move(*cloud_url)](platform::App& app) mutable {
    return tavora::setup(app, std::move(url));
  });

  // run yields just an error, so whenever it returns, the program ends through fatal.
  platform::Error error = std::move(builder).run(build_context_on_own_thread());
  platform::fatal("error while running TavoraAI desktop shell", error.description);
}
