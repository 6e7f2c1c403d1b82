// SPDX-License-Identifier: MIT
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "icon_art.h"

namespace {

using icon_art::Bytes;

// Checks the icon files in ICONS_DIR against the drawing code and against the layout of their
// formats. One test demands that the folder match the drawer's output byte for byte; the others
// walk the PNG, ICO and ICNS structures by hand, or compare single pixels of the artwork. A
// missing file reads as empty bytes here, so it surfaces as a failed comparison or size check in
// the calling test.
Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Big-endian, as PNG and ICNS store their numbers: 00 00 01 00 is 256. The bytes are widened
// before shifting, since a plain byte would become a signed int. The caller must make sure that
// four bytes exist at this position.
std::uint32_t be32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
// Little-endian, as ICO stores its numbers: 20 00 is 32.
std::uint32_t le16(const Bytes& b, std::size_t at) { return b[at] | std::uint32_t{b[at + 1]} << 8; }
std::uint32_t le32(const Bytes& b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

// Decodes with libpng, independently of our writer.
Bytes decode_png(const Bytes& png, std::uint32_t& width, std::uint32_t& height) {
  png_image image{};
  // libpng's simplified interface needs a zeroed structure with the version set before the first
  // call.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
  // Must be set before the buffer is sized, because PNG_IMAGE_SIZE depends on it: four bytes per
  // pixel here.
  image.format = PNG_FORMAT_RGBA;
  Bytes pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  width = image.width;
  height = image.height;
  return pixels;
}

TEST(Icons, CommittedFilesAreExactlyWhatTheDrawerWrites) {
  std::set<std::string> drawn;
  for (const auto& file : icon_art::icon_files()) {
    drawn.insert(file.name);
    EXPECT_EQ(read_file(std::filesystem::path(ICONS_DIR) / file.name), file.bytes)
        << file.name << " differs from the drawer's output: run the update_icons target";
  }
  std::set<std::string> committed;
  for (const auto& entry : std::filesystem::directory_iterator(ICONS_DIR)) {
    committed.insert(entry.path().filename().string());
  }
  // The loop above catches missing and outdated files; comparing the names also catches a leftover
  // file that is no longer drawn.
  EXPECT_EQ(committed, drawn);
}

TEST(Icons, PngsAreRgba8NonInterlacedWithOnlyHeaderOneDataChunkAndEnd) {
  for (std::uint32_t size : {16u, 24u, 32u, 48u, 64u, 128u, 256u}) {
    SCOPED_TRACE(size);
    const Bytes png = icon_art::encode_png(icon_art::draw(size), size, size);
    std::vector<std::string> chunks;
    // Starts after the 8-byte PNG signature and goes on while a length and a type still fit.
    for (std::size_t at = 8; at + 8 <= png.size();) {
      const std::uint32_t length = be32(png, at);
      chunks.emplace_back(png.begin() + at + 4, png.begin() + at + 8);
      if (chunks.back() == "IHDR") {
        EXPECT_EQ(be32(png, at + 8), size);
        EXPECT_EQ(be32(png, at + 12), size);
        // Bit depth 8, colour type 6 (RGBA), then zero for compression, filter and interlace. They
        // follow the 4-byte width and height.
        EXPECT_EQ(Bytes(png.begin() + at + 16, png.begin() + at + 21), (Bytes{8, 6, 0, 0, 0}));
      }
      // The length counts the data alone; 12 more bytes hold the length, type and checksum. IHDR
      // has 13 data bytes, so the next chunk starts at 8 + 25 = 33.
      at += 12 + length;
    }
    EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    EXPECT_EQ(decode_png(png, width, height), icon_art::draw(size));
    EXPECT_EQ(width, size);
    EXPECT_EQ(height, size);
  }
}

TEST(Icons, ArtworkAt256Pixels) {
  const Bytes pixels = icon_art::draw(256);
  struct Case {
    int x, y;
    std::uint32_t rgba;
    const char* where;
  };
  // Several points sit on both sides of an edge, so a shift of one pixel shows: the bar covers
  // columns 79 to 102 and rows 75 to 180, and 78, 103, 74 and 181 must have the background colour.
  const Case cases[] = {
      {0, 0, 0x00000000, "canvas corner"},
      {8, 128, 0x00000000, "margin left of the square"},
      {20, 20, 0x00000000, "outside the rounded corner"},
      {128, 17, 0x292622ff, "top edge of the square"},
      {30, 128, 0x292622ff, "inside the square, left of the bar"},
      {79, 75, 0xf8f7f4ff, "bar, top left pixel"},
      {102, 180, 0xf8f7f4ff, "bar, bottom right pixel"},
      {78, 128, 0x292622ff, "just left of the bar"},
      {103, 128, 0x292622ff, "just right of the bar"},
      {90, 74, 0x292622ff, "just above the bar"},
      {90, 181, 0x292622ff, "just below the bar"},
      {128, 75, 0xf8f7f4ff, "trapezoid, top left"},
      {150, 75, 0xf8f7f4ff, "trapezoid, top edge"},
      {160, 76, 0x292622ff, "right of the trapezoid's top edge"},
      {192, 180, 0xf8f7f4ff, "trapezoid, bottom edge near the right"},
      {127, 128, 0x292622ff, "left of the trapezoid"},
  };
  for (const Case& c : cases) {
    // Rows are stored top down with four bytes per pixel, so (20,20) starts at (20 * 256 + 20) * 4
    // = 20560.
    const std::size_t at = (static_cast<std::size_t>(c.y) * 256 + c.x) * 4;
    const std::uint32_t got = std::uint32_t{pixels[at]} << 24 |
                              std::uint32_t{pixels[at + 1]} << 16 |
                              std::uint32_t{pixels[at + 2]} << 8 | pixels[at + 3];
    EXPECT_EQ(got, c.rgba) << c.where << " (" << c.x << "," << c.y << ")";
  }
}

TEST(Icons, IcoEmbedsTheSevenPngsWithOnePlaneAnd32Bits) {
  const Bytes ico = read_file(std::filesystem::path(ICONS_DIR) / "icon.ico");
  // A 6-byte header and seven 16-byte directory entries, so the reads in the loop below stay
  // inside the file.
  ASSERT_GE(ico.size(), 6u + 7 * 16);
  EXPECT_EQ(le16(ico, 0), 0u);
  EXPECT_EQ(le16(ico, 2), 1u);
  ASSERT_EQ(le16(ico, 4), 7u);
  const std::uint32_t sizes[] = {16, 24, 32, 48, 64, 128, 256};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(sizes[i]);
    const std::size_t e = 6 + 16 * static_cast<std::size_t>(i);
    // The field is one byte wide, and ICO writes 256 as 0, which is what the mask gives.
    EXPECT_EQ(ico[e], sizes[i] & 0xff);
    EXPECT_EQ(ico[e + 1], sizes[i] & 0xff);
    EXPECT_EQ(ico[e + 2], 0);
    EXPECT_EQ(le16(ico, e + 4), 1u);
    EXPECT_EQ(le16(ico, e + 6), 32u);
    const std::uint32_t length = le32(ico, e + 8);
    const std::uint32_t offset = le32(ico, e + 12);
    // Added as size_t, so on a 64-bit build a huge offset and length can't wrap around and pass.
    ASSERT_LE(std::size_t{offset} + length, ico.size());
    const std::string name = std::to_string(sizes[i]) + "x" + std::to_string(sizes[i]) + ".png";
    EXPECT_EQ(Bytes(ico.begin() + offset, ico.begin() + offset + length),
              read_file(std::filesystem::path(ICONS_DIR) / name));
  }
}

TEST(Icons, IcnsHoldsPngEntriesFor128256And512) {
  const Bytes icns = read_file(std::filesystem::path(ICONS_DIR) / "icon.icns");
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
  // The length in the header covers the whole file, the 8-byte header included.
  EXPECT_EQ(be32(icns, 4), icns.size());
  std::vector<std::pair<std::string, std::uint32_t>> entries;
  for (std::size_t at = 8; at + 8 <= icns.size();) {
    const std::uint32_t length = be32(icns, at + 4);
    // An entry's length includes its own 8-byte header. A smaller value would give a reversed
    // range for the PNG below, and zero would keep the loop from advancing.
    ASSERT_GE(length, 8u);
    ASSERT_LE(at + length, icns.size());
    const Bytes png(icns.begin() + at + 8, icns.begin() + at + length);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    EXPECT_FALSE(decode_png(png, width, height).empty());
    EXPECT_EQ(width, height);
    entries.emplace_back(std::string(icns.begin() + at, icns.begin() + at + 4), width);
    at += length;
  }
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::uint32_t>>{
                         {"ic07", 128}, {"ic08", 256}, {"ic09", 512}}));
}

}  // namespace
