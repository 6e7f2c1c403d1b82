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

void fail_fast() { std::abort(); }

Result<void> run_on_new_thread(std::string_view name, std::size_t stack_bytes,
                               std::function<void()> job) {
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes); error != 0) return fail(std::strerror(error));
  int error = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  auto entry = [](void* argument) -> void* {
    (*static_cast<std::function<void()>*>(argument))();
    return nullptr;
  };
  if (error == 0) error = pthread_create(&thread, &attributes, entry, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) return fail(std::strerror(error));
  // Linux allows 15 characters; a longer name is cut, never refused.
  pthread_setname_np(thread, std::string(name.substr(0, 15)).c_str());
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
  if (setenv(std::string(name).c_str(), value.c_str(), 1) != 0) {
    return fail(std::strerror(errno));
  }
  return {};
}

}  // namespace backend
}  // namespace platform
