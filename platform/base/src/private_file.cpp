// SPDX-License-Identifier: MIT
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/private_file.h"

namespace platform {

Result<std::optional<std::string>> read_text_file(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::exists(file, error)) {
    if (error) return fail("cannot read " + file.string() + ": " + error.message());
    return std::optional<std::string>();
  }
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !in.is_open()) return fail("cannot read " + file.string());
  return std::optional<std::string>(std::move(text));
}

}  // namespace platform
