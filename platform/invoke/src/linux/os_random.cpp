// SPDX-License-Identifier: MIT
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/os_random.h"

namespace platform {

Result<void> fill_os_random(std::span<std::uint8_t> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(std::string("getrandom failed: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace platform
