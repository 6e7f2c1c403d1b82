// SPDX-License-Identifier: MIT
// Our RFC 7932 decoder (used where no Brotli library is packaged) against
// the packaged library: same bytes out for every stream the encoder makes,
// same verdict for damaged streams.
#include "rfc7932.h"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <random>

// Tests rfc7932_decode by encoding samples with the Brotli library and decoding them again, then
// by damaging streams and comparing the result with the library's decoder. The samples cover
// several kinds of data, and the encoder settings vary quality, window and mode. The table
// declared here is a symbol inside the library, used to check literal_context for each mode and
// pair of preceding bytes, so the test has to link against a library that exposes it.
extern "C" const std::uint8_t _kBrotliContextLookupTable[2048];

namespace platform::brotli {
namespace {

// One-shot encoding into a buffer of the library's worst-case size plus 16 spare bytes. The size
// variable goes in as the capacity and comes back as the length written, which is why the buffer
// is trimmed afterwards.
std::vector<std::uint8_t> compress(std::string_view bytes, int quality, int window_bits,
                                   BrotliEncoderMode mode) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
  std::size_t size = out.size();
  bool ok =
      BrotliEncoderCompress(quality, window_bits, mode, bytes.size(),
                            reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, out.data());
  EXPECT_TRUE(ok);
  out.resize(size);
  return out;
}

// Gives the reference verdict in the same form as rfc7932_decode. max_size is the whole output
// buffer, so a stream that expands beyond it fails and becomes nullopt, just like a damaged one.
std::optional<std::string> library_decode(std::span<const std::uint8_t> stream,
                                          std::size_t max_size) {
  std::string out(max_size, '\0');
  std::size_t size = out.size();
  if (BrotliDecoderDecompress(stream.size(), stream.data(), &size,
                              reinterpret_cast<std::uint8_t*>(out.data())) !=
      BROTLI_DECODER_RESULT_SUCCESS) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

constexpr std::string_view PAGE =
    "<!doctype html>\r\n<html lang=\"zh-CN\">\r\n<head><meta charset=\"utf-8\"><title>TavoraAI"
    "</title></head>\r\n<body style=\"margin:0;display:flex;align-items:center;justify-content:"
    "center;height:100vh;background:#f8f7f4;color:#292622;font-family:-apple-system,'Microsoft "
    "YaHei',sans-serif;\">\r\n  <div style=\"text-align:center\">\r\n    <h1 style=\"margin:0 0 "
    "8px;font-size:26px\">TavoraAI</h1>\r\n    <p style=\"margin:0;color:#736b63;font-size:14px\">"
    "\xE6\xAD\xA3\xE5\x9C\xA8\xE8\xBF\x9E\xE6\x8E\xA5\xE4\xBA\x91\xE7\xAB\xAF\xE5\xB7\xA5\xE4\xBD"
    "\x9C\xE5\x8F\xB0\xE2\x80\xA6</p>\r\n  </div>\r\n</body>\r\n</html>\r\n";

// The order matters to callers: the bit-flip test takes index 3, the prose, for its richer stream.
// New samples belong at the end.
std::vector<std::string> samples() {
  // The fixed seed makes the same samples on each run, so a reported size, quality and window can
  // be reproduced.
  std::mt19937 random(7);
  std::string prose;
  const char* words[] = {"The",
                         "window",
                         "of",
                         "THE",
                         "application",
                         "shows",
                         "a",
                         "page",
                         "and",
                         "Brotli",
                         "dictionary",
                         "words,",
                         "from",
                         "which",
                         "html",
                         "function",
                         "\xC3\xA9t\xC3\xA9",
                         "the",
                         "\xE4\xB8\xAD\xE6\x96\x87",
                         "information.",
                         "\n"};
  while (prose.size() < 30000) {
    prose += words[random() % std::size(words)];
    prose += ' ';
  }
  std::string binary(20000, '\0');
  for (char& c : binary) c = static_cast<char>(random());
  std::string mixed = std::string(PAGE) + binary.substr(0, 3000) + prose.substr(0, 9000);
  // Puts a random byte at each multiple of 7 and cycles through a, b and c elsewhere: i = 1 gives
  // b, 2 gives c, 3 gives a, and 7 is random again. Short matches are thus broken up by literals.
  for (int i = 0; i < 2000; ++i) mixed += static_cast<char>(i % 7 == 0 ? random() : 'a' + i % 3);
  return {"", "x", std::string(PAGE), prose, binary, std::string(70000, 'z'), mixed};
}

TEST(Rfc7932Decoder, DecodesEveryStreamTheEncoderMakes) {
  const BrotliEncoderMode modes[] = {BROTLI_MODE_GENERIC, BROTLI_MODE_TEXT, BROTLI_MODE_FONT};
  for (const std::string& sample : samples()) {
    for (int quality = 0; quality <= 11; ++quality) {
      for (int window_bits : {10, 16, 17, 22, 24}) {
        // Varies the mode without another loop. With window 10, quality 0 gives index 1 (text),
        // quality 1 gives 2 (font) and quality 2 gives 0 (generic).
        BrotliEncoderMode mode = modes[(quality + window_bits) % 3];
        auto stream = compress(sample, quality, window_bits, mode);
        // The limit is exactly the sample's size, so output that just fills it must be accepted,
        // including a limit of 0 for the empty sample.
        auto decoded = rfc7932_decode(stream, sample.size());
        ASSERT_TRUE(decoded) << "size " << sample.size() << " quality " << quality << " window "
                             << window_bits;
        ASSERT_EQ(*decoded, sample)
            << "size " << sample.size() << " quality " << quality << " window " << window_bits;
      }
    }
  }
}

TEST(Rfc7932Decoder, AgreesWithTheLibraryOnDamagedStreams) {
  const auto stream = compress(PAGE, 5, 10, BROTLI_MODE_GENERIC);
  // Stops one byte short of the full stream, so each prefix tried is incomplete and must be
  // refused.
  for (std::size_t length = 0; length < stream.size(); ++length) {
    std::span<const std::uint8_t> cut(stream.data(), length);
    EXPECT_EQ(rfc7932_decode(cut, PAGE.size()), std::nullopt) << "cut at " << length;
  }
  std::vector<std::uint8_t> extended = stream;
  extended.push_back(0x55);
  // The library decides what a surplus byte after a complete stream means; no outcome is fixed
  // here.
  EXPECT_EQ(rfc7932_decode(extended, PAGE.size()), library_decode(extended, PAGE.size()));

  // Every single-bit flip, in a small stream and in one with block switches
  // and context maps.
  const auto rich = compress(samples()[3].substr(0, 4000), 11, 16, BROTLI_MODE_TEXT);
  for (const auto& original : {stream, rich}) {
    int disagreements = 0;
    // Ends after five disagreements, so a broken decoder doesn't bury the log under thousands of
    // failures.
    for (std::size_t bit = 0; bit < original.size() * 8 && disagreements < 5; ++bit) {
      std::vector<std::uint8_t> damaged = original;
      // Bit 11, for example, is in byte 1 with mask 8.
      damaged[bit / 8] ^= static_cast<std::uint8_t>(1U << (bit % 8));
      // A flip can make a stream decode to more than the original. Both decoders get the same
      // limit, above either original's size, so they can be compared on such streams too.
      auto ours = rfc7932_decode(damaged, 8192);
      auto library = library_decode(damaged, 8192);
      if (ours != library) ++disagreements;
      EXPECT_EQ(ours.has_value(), library.has_value()) << "bit " << bit;
      EXPECT_TRUE(ours == library) << "bit " << bit;
    }
  }
}

TEST(Rfc7932Decoder, RefusesOutputBeyondTheLimit) {
  const auto stream = compress(PAGE, 5, 10, BROTLI_MODE_GENERIC);
  EXPECT_EQ(rfc7932_decode(stream, PAGE.size() - 1), std::nullopt);
  EXPECT_EQ(rfc7932_decode(stream, PAGE.size()), std::string(PAGE));
  const auto zeros = compress(std::string(1 << 20, '\0'), 11, 24, BROTLI_MODE_GENERIC);
  EXPECT_EQ(rfc7932_decode(zeros, 1000), std::nullopt);
}

TEST(Rfc7932Decoder, LiteralContextsMatchTheLibrarysTable) {
  for (unsigned mode = 0; mode < 4; ++mode) {
    // Each mode owns 512 entries: 256 indexed by the last byte, then 256 by the one before it.
    // Mode 2 with p1 = 65 and p2 = 66 combines entries 1089 and 1346 of the whole table.
    const std::uint8_t* table = _kBrotliContextLookupTable + 512 * mode;
    for (unsigned p1 = 0; p1 < 256; ++p1) {
      for (unsigned p2 = 0; p2 < 256; ++p2) {
        ASSERT_EQ(
            literal_context(mode, static_cast<std::uint8_t>(p1), static_cast<std::uint8_t>(p2)),
            table[p1] | table[256 + p2])
            << "mode " << mode << " p1 " << p1 << " p2 " << p2;
      }
    }
  }
}

}  // namespace
}  // namespace platform::brotli
