// SPDX-License-Identifier: MIT
// libFuzzer target: our RFC 7932 decoder (the Windows build's) against the
// packaged libbrotlidec on any stream: the same bytes or the same refusal. Input: the expected size
// (two bytes, little-endian), then the stream.
#include <brotli/decode.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

// Ours; <brotli/decode.h> above is the packaged library.
#include "decode.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// libbrotlidec's verdict on a whole stream: like ours, bytes after the end of
// the stream make it damaged (BrotliDecoderDecompress would ignore them).
std::optional<std::string> reference(std::span<const std::uint8_t> stream, std::size_t size) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  check(state != nullptr);
  std::string out(size + 1, '\0');
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  std::size_t available_out = out.size();
  auto* next_out = reinterpret_cast<std::uint8_t*>(out.data());
  const BrotliDecoderResult result = BrotliDecoderDecompressStream(
      state, &available_in, &next_in, &available_out, &next_out, nullptr);
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0 ||
      out.size() - available_out != size) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t expected = data[0] | std::size_t{data[1]} << 8;
  const std::span<const std::uint8_t> stream(data + 2, size - 2);
  const std::optional<std::string> ours = platform::brotli::decode(stream, expected);
  check(ours == reference(stream, expected));
  return 0;
}
