// SPDX-License-Identifier: MIT
// Process-level operations on Windows: the fail-fast end and the context thread.
#include <windows.h>

#include <process.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/fatal.h"
#include "platform/thread.h"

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

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// The system's text for an error code, e.g. "Access is denied. (os error 5)".
std::string error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n ? std::wstring(buffer, n) : std::wstring(L"Unknown error");
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out + " (os error " + std::to_string(code) + ")";
}

void name_current_thread(std::string_view name) {
  using SetThreadDescriptionFn = HRESULT WINAPI(HANDLE, PCWSTR);
  // Since Windows 10 1607; looked up, so that older systems still start.
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto* set_description = kernel == nullptr
                              ? nullptr
                              : reinterpret_cast<SetThreadDescriptionFn*>(reinterpret_cast<void*>(
                                    GetProcAddress(kernel, "SetThreadDescription")));
  if (set_description) set_description(GetCurrentThread(), widen(name).c_str());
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
  if (!handle) return fail(error_text(static_cast<DWORD>(_doserrno)));
  WaitForSingleObject(handle, INFINITE);
  CloseHandle(handle);
  return {};
}

}  // namespace platform
