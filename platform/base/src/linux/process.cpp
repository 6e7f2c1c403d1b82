// SPDX-License-Identifier: MIT
// Process-level operations on Linux.
#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/fatal.h"
#include "platform/thread.h"

namespace platform {

void fail_fast() { std::abort(); }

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
  if (error == 0) error = pthread_create(&thread, &attributes, entry, &start);
  pthread_attr_destroy(&attributes);
  if (error != 0) return fail(std::strerror(error));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace platform
