// SPDX-License-Identifier: MIT
#include <brotli/decode.h>

#include "decode.h"

namespace platform::brotli {

std::optional<std::string> decode(std::span<const std::uint8_t> stream, std::size_t size) {
  std::string bytes(size, '\0');
  std::size_t decoded_size = bytes.size();
  BrotliDecoderResult result = BrotliDecoderDecompress(
      stream.size(), stream.data(), &decoded_size, reinterpret_cast<std::uint8_t*>(bytes.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != bytes.size()) return std::nullopt;
  return bytes;
}

}  // namespace platform::brotli
