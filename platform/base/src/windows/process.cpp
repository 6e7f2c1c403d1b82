// SPDX-License-Identifier: MIT
// Process-level operations on Windows: the fail-fast end and the context thread.
#include <windows.h>

#include <process.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/fatal.h"
#include "platform/thread.h"
#include "platform/win32_util.h"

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
  // Since Windows 10 1607; looked up, so that older systems still start.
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

}  // namespace platform
