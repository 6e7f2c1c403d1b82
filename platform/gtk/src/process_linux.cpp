// SPDX-License-Identifier: MIT
// Process-level operations of the Linux backend.
#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/backend.h"
#include "platform/fatal.h"
#include "platform/thread.h"

namespace platform {

// Gives the Linux backend its process-level operations: aborting, running a job on a thread with a
// chosen stack size, finding the running executable and setting environment variables. They share
// no state, and failing system calls are reported through the return value.
void fail_fast() { std::abort(); }

// Blocks until the job has finished. That is why start can live on this stack frame and be handed
// to the thread by address.
Result<void> run_on_new_thread(std::string_view name, std::size_t stack_bytes,
                               std::function<void()> job) {
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes); error != 0) return fail(std::strerror(error));
  int error = pthread_attr_setstacksize(&attributes, stack_bytes);
  struct Start {
    std::string name;
    std::function<void()> job;
  } start{std::string(name.substr(0, 15)), std::move(job)};  // Linux keeps 15 characters
  auto entry = [](void* argument) -> void* {
    auto* self = static_cast<Start*>(argument);
    // Named from inside, so the job never runs under the old name.
    pthread_setname_np(pthread_self(), self->name.c_str());
    self->job();
    return nullptr;
  };
  pthread_t thread{};
  // Skipped when the stack size was rejected; both paths still destroy the attributes. pthread
  // calls return their error code instead of setting errno.
  if (error == 0) error = pthread_create(&thread, &attributes, entry, &start);
  pthread_attr_destroy(&attributes);
  if (error != 0) return fail(std::strerror(error));
  pthread_join(thread, nullptr);
  return {};
}

namespace backend {

std::optional<std::filesystem::path> executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

Result<void> set_environment_variable(std::string_view name, const std::filesystem::path& value) {
  // The final 1 replaces an existing value.
  if (setenv(std::string(name).c_str(), value.c_str(), 1) != 0) {
    return fail(std::strerror(errno));
  }
  return {};
}

}  // namespace backend
}  // namespace platform
