// SPDX-License-Identifier: MIT
// Process-level operations of the Win32 backend: fail-fast end, executable
// path, environment, the context thread.
#include <process.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/backend.h"
#include "platform/fatal.h"
#include "platform/thread.h"
#include "win32.h"

namespace platform {

[[noreturn]] void fail_fast() {
  // FAST_FAIL_FATAL_APP_EXIT through the fail-fast interrupt (what __fastfail
  // does): no handler, no clean-up, status 0xC0000409.
  asm volatile("int $0x29" : : "c"(7) : "memory");
  __builtin_unreachable();
}

namespace {

struct ThreadStart {
  std::function<void()> job;
};

unsigned __stdcall thread_main(void* param) {
  static_cast<ThreadStart*>(param)->job();
  return 0;
}

void name_current_thread(std::string_view name) {
  using SetThreadDescriptionFn = HRESULT WINAPI(HANDLE, PCWSTR);
  auto* set_description = win32::find_function<SetThreadDescriptionFn>(
      GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription");
  if (set_description) set_description(GetCurrentThread(), win32::widen(name).c_str());
}

}  // namespace

Result<void> run_on_new_thread(std::string_view name, std::size_t stack_bytes,
                               std::function<void()> job) {
  ThreadStart start{[name = std::string(name), job = std::move(job)] {
    name_current_thread(name);
    job();
  }};
  const auto handle = reinterpret_cast<HANDLE>(
      _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), thread_main, &start,
                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!handle) return fail(win32::error_text(static_cast<DWORD>(_doserrno)));
  const win32::OwnedHandle thread(handle);
  WaitForSingleObject(thread.get(), INFINITE);
  return {};
}

namespace backend {

std::optional<std::filesystem::path> executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

Result<void> set_environment_variable(std::string_view name, const std::filesystem::path& value) {
  if (!SetEnvironmentVariableW(win32::widen(name).c_str(), value.c_str())) {
    return fail(win32::last_error_text());
  }
  return {};
}

}  // namespace backend
}  // namespace platform
