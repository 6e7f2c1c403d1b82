// SPDX-License-Identifier: MIT
// Windows offers no non-blocking write for an anonymous pipe or a console
// without changing the handle's mode for every writer (PIPE_NOWAIT), so the
// line is written plainly; the log's rate bound still holds. A process
// without a standard error stream (a GUI start) writes nothing.
#include "platform/diagnostic.h"

#include <io.h>
#include <windows.h>

namespace platform {

DiagnosticLog::Sink descriptor_sink(int fd) {
  return [fd](std::string_view text) {
    HANDLE out =
        fd == 2 ? GetStdHandle(STD_ERROR_HANDLE) : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    return WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) !=
               FALSE &&
           written == text.size();
  };
}

}  // namespace platform
