// SPDX-License-Identifier: MIT
#include "platform/invoke_key.h"

#include <array>
#include <string_view>

#include "platform/os_random.h"

namespace platform {
namespace {

constexpr std::string_view Z85_ALPHABET =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

}  // namespace

std::string encode_invoke_key(std::span<const std::uint8_t, INVOKE_KEY_BYTES> bytes) {
  std::string text;
  text.reserve(INVOKE_KEY_LENGTH);
  for (std::size_t group = 0; group < bytes.size(); group += 4) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | bytes[group + i];
    std::array<char, 5> digits{};
    for (std::size_t i = digits.size(); i-- > 0;) {
      digits[i] = Z85_ALPHABET[value % 85];
      value /= 85;
    }
    text.append(digits.data(), digits.size());
  }
  return text;
}

Result<std::string> make_invoke_key() {
  std::array<std::uint8_t, INVOKE_KEY_BYTES> bytes{};
  if (auto filled = fill_os_random(bytes); !filled) {
    return fail("unable to make the invoke key: " + filled.error().description);
  }
  return encode_invoke_key(bytes);
}

}  // namespace platform
