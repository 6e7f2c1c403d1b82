// SPDX-License-Identifier: MIT
#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <string>

#include "platform/os_random.h"

namespace platform {

Result<void> fill_os_random(std::span<std::uint8_t> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const auto chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - filled, 1u << 30));
    const NTSTATUS status =
        BCryptGenRandom(nullptr, bytes.data() + filled, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      return fail("BCryptGenRandom failed with status " +
                  std::to_string(static_cast<ULONG>(status)));
    }
    filled += chunk;
  }
  return {};
}

}  // namespace platform
