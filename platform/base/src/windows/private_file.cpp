// SPDX-License-Identifier: MIT
#include <windows.h>

#include "platform/private_file.h"
#include "platform/win32_util.h"

namespace platform {
namespace {

using win32::OwnedHandle;

Result<OwnedHandle> open_file(const std::filesystem::path& file, DWORD access, DWORD disposition) {
  HANDLE handle = ::CreateFileW(file.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return fail("cannot open " + file.string() + ": " + win32::last_error_text());
  }
  return OwnedHandle(handle);
}

Result<void> write_all(const std::filesystem::path& file, const std::string& text) {
  auto out = open_file(file, GENERIC_WRITE, CREATE_ALWAYS);
  if (!out) return std::unexpected(out.error());
  std::size_t written = 0;
  while (written < text.size()) {
    DWORD step = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - written, 1 << 20));
    if (!::WriteFile(out->get(), text.data() + written, chunk, &step, nullptr)) {
      return fail("cannot write " + file.string() + ": " + win32::last_error_text());
    }
    written += step;
  }
  if (!::FlushFileBuffers(out->get())) {
    return fail("cannot write " + file.string() + ": " + win32::last_error_text());
  }
  return {};
}

}  // namespace

Result<void> update_private_file(
    const std::filesystem::path& file,
    const std::function<std::string(const std::optional<std::string>& current)>& update) {
  const std::filesystem::path lock_file = file.native() + L".lock";
  auto lock = open_file(lock_file, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  if (!lock) return std::unexpected(lock.error());
  OVERLAPPED whole{};
  if (!::LockFileEx(lock->get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    return fail("cannot lock " + lock_file.string() + ": " + win32::last_error_text());
  }
  auto current = read_text_file(file);
  if (!current) return std::unexpected(current.error());
  const std::filesystem::path temporary = file.native() + L".new";
  if (auto written = write_all(temporary, update(*current)); !written) {
    ::DeleteFileW(temporary.c_str());
    return written;
  }
  if (!::MoveFileExW(temporary.c_str(), file.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const std::string error = "cannot replace " + file.string() + ": " + win32::last_error_text();
    ::DeleteFileW(temporary.c_str());
    return fail(error);
  }
  return {};  // the lock goes with its handle
}

}  // namespace platform
