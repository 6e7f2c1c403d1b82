// SPDX-License-Identifier: MIT
#include <brotli/decode.h>
#include <brotli/encode.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Our decoder; <brotli/...> above are the packaged library.
#include "decode.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes compress(const std::string& input, int quality, int window, BrotliEncoderMode mode) {
  Bytes out(BrotliEncoderMaxCompressedSize(input.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(quality, window, mode, input.size(),
                                    reinterpret_cast<const std::uint8_t*>(input.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

// What the packaged decoder makes of a stream when `size` bytes are expected.
std::optional<std::string> reference(const Bytes& stream, std::size_t size) {
  std::string out(size + 1, '\0');
  std::size_t produced = out.size();
  if (BrotliDecoderDecompress(stream.size(), stream.data(), &produced,
                              reinterpret_cast<std::uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      produced != size) {
    return std::nullopt;
  }
  out.resize(produced);
  return out;
}

std::string english(std::size_t size) {
  static const char* const WORDS[] = {
      "the ",
      "Brotli ",
      "format ",
      "uses ",
      "a ",
      "static ",
      "dictionary, ",
      "and ",
      "of ",
      "words. ",
      "The ",
      "window\n",
      "<div class=\"main\">",
      "</div> ",
      "Ready",
      "that ",
      "with ",
      "from ",
      "ing ",
      "\"quoted\" ",
      "HTTP/1.1 ",
      "über ",
      "naïve ",
      "ΑΒΓ ",
      "日本語 ",
      "tion. ",
      "function(",
      ") {\n  return ",
  };
  std::mt19937 random(7);
  std::string text;
  while (text.size() < size) text += WORDS[random() % std::size(WORDS)];
  text.resize(size);
  return text;
}

std::string noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

std::string mixed(std::size_t size) {
  std::string data;
  for (unsigned i = 0; data.size() < size; ++i) {
    data += english(3000 + i * 17);
    data += noise(700, i);
    data += std::string(500 + i, static_cast<char>('a' + i % 26));
  }
  data.resize(size);
  return data;
}

TEST(BrotliRfc7932, DecodesWhatTheEncoderWritesAtEveryQualityWindowAndMode) {
  const struct {
    const char* name;
    std::string data;
  } inputs[] = {
      {"empty", ""},
      {"one byte", "x"},
      {"english", english(20000)},
      {"noise", noise(5000, 1)},
      {"run", std::string(70000, 'z')},
      {"mixed, several meta-blocks", mixed(120000)},
  };
  const int qualities[] = {0, 1, 2, 5, 9, 11};
  const int windows[] = {10, 16, 24};
  const BrotliEncoderMode modes[] = {BROTLI_MODE_GENERIC, BROTLI_MODE_TEXT, BROTLI_MODE_FONT};
  for (const auto& input : inputs) {
    for (int quality : qualities) {
      for (int window : windows) {
        for (BrotliEncoderMode mode : modes) {
          if (input.data.size() > 50000 && quality >= 9 && mode != BROTLI_MODE_TEXT) continue;
          const Bytes stream = compress(input.data, quality, window, mode);
          const auto decoded = platform::brotli::decode(stream, input.data.size());
          ASSERT_TRUE(decoded.has_value())
              << input.name << " q" << quality << " w" << window << " mode " << mode;
          ASSERT_EQ(*decoded, input.data)
              << input.name << " q" << quality << " w" << window << " mode " << mode;
        }
      }
    }
  }
}

TEST(BrotliRfc7932, RefusesAnUnexpectedSizeAndTrailingBytes) {
  const std::string text = english(4000);
  Bytes stream = compress(text, 5, 22, BROTLI_MODE_TEXT);
  EXPECT_FALSE(platform::brotli::decode(stream, text.size() - 1));
  EXPECT_FALSE(platform::brotli::decode(stream, text.size() + 1));
  stream.push_back(0);
  EXPECT_FALSE(platform::brotli::decode(stream, text.size()));
  EXPECT_FALSE(platform::brotli::decode({}, 0));
  // Found by brotli_fuzzer, where libbrotlidec's one-shot call ignores what
  // follows the stream: an empty last meta-block, then one more byte.
  const Bytes empty = {0x06};
  const Bytes empty_and_more = {0x06, 0xd9};
  EXPECT_EQ(platform::brotli::decode(empty, 0), std::string());
  EXPECT_FALSE(platform::brotli::decode(empty_and_more, 0));
}

// Damaged streams: never a crash, and the same verdict as the packaged decoder.
TEST(BrotliRfc7932, DamagedStreamsGetTheSameVerdictAsLibbrotli) {
  const std::string inputs[] = {english(3000), mixed(40000), noise(300, 3)};
  std::mt19937 random(11);
  int compared = 0;
  for (const std::string& input : inputs) {
    for (int quality : {1, 5, 11}) {
      const Bytes stream = compress(input, quality, 18, BROTLI_MODE_GENERIC);
      for (std::size_t cut = 0; cut < stream.size(); cut += 1 + stream.size() / 40) {
        const Bytes truncated(stream.begin(), stream.begin() + static_cast<long>(cut));
        EXPECT_EQ(platform::brotli::decode(truncated, input.size()),
                  reference(truncated, input.size()))
            << "truncated at " << cut;
        ++compared;
      }
      for (int i = 0; i < 300; ++i) {
        Bytes damaged = stream;
        damaged[random() % damaged.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        EXPECT_EQ(platform::brotli::decode(damaged, input.size()), reference(damaged, input.size()))
            << "damage " << i << " of quality " << quality;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 2000);
}

}  // namespace
