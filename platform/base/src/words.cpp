// SPDX-License-Identifier: MIT
#include "platform/words.h"

namespace platform {

const char* tr(const char* english) { return english; }

const char* tr_plural(const char* one, const char* many, unsigned long n) {
  return n == 1 ? one : many;
}

}  // namespace platform
