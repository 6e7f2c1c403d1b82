// SPDX-License-Identifier: MIT
// Writes the shipped guard script to standard output, byte for byte, so that
// the browser test runs exactly the text the shell embeds.
#include <tavora/guard_script.h>

#include <cstdio>

int main() {
  const auto& text = tavora::PAGE_GUARD_SCRIPT;
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return written && std::fflush(stdout) == 0 ? 0 : 1;
}
