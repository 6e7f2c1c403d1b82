// SPDX-License-Identifier: MIT
#include "platform/fatal.h"

#include <cstdio>
#include <string>

namespace platform {

void fatal(std::string_view message, std::string_view description) {
  std::string line;
  line.reserve(message.size() + description.size() + 3);
  line.append(message).append(": ").append(description).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  fail_fast();
}

}  // namespace platform
