// SPDX-License-Identifier: MIT
// Writes Brotli seeds for brotli_fuzzer: each file given, and a few made-up
// texts, compressed with several qualities, windows and modes, behind the
// two-byte size the fuzzer reads first.
//
//   brotli_seeds OUT_DIR FILE...
#include <brotli/encode.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::filesystem::path out_dir = argv[1];
  std::filesystem::create_directories(out_dir);
  std::vector<std::string> inputs = {"", "a", std::string(3000, 'x'), "abcabcabcabc the the the"};
  for (int i = 2; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  int written = 0;
  for (const std::string& input : inputs) {
    if (input.size() > 0xFFFF) continue;
    for (int quality : {0, 1, 5, 11}) {
      for (int window : {10, 16, 22}) {
        for (BrotliEncoderMode mode : {BROTLI_MODE_GENERIC, BROTLI_MODE_TEXT}) {
          std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(input.size()) + 18);
          std::size_t size = out.size() - 2;
          if (!BrotliEncoderCompress(quality, window, mode, input.size(),
                                     reinterpret_cast<const std::uint8_t*>(input.data()), &size,
                                     out.data() + 2)) {
            return 1;
          }
          out[0] = static_cast<std::uint8_t>(input.size());
          out[1] = static_cast<std::uint8_t>(input.size() >> 8);
          std::ofstream seed(out_dir / ("seed-" + std::to_string(written++)), std::ios::binary);
          seed.write(reinterpret_cast<const char*>(out.data()),
                     static_cast<std::streamsize>(size + 2));
        }
      }
    }
  }
  std::printf("%d Brotli seeds\n", written);
  return 0;
}
