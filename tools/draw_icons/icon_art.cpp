// SPDX-License-Identifier: MIT
#include "icon_art.h"

#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace icon_art {
namespace {

// Geometry of the 256-pixel master; every size is drawn from it scaled.
constexpr double MASTER = 256.0;
// The spans here are half-open, so a coordinate of 16 lies inside the square and 240 lies outside.
constexpr double SQUARE_MIN = 16.0;
constexpr double SQUARE_MAX = 240.0;
constexpr double CORNER_RADIUS = 45.0;
constexpr double SHAPE_TOP = 75.0;
constexpr double SHAPE_BOTTOM = 181.0;
constexpr double BAR_LEFT = 79.0;
constexpr double BAR_RIGHT = 103.0;
// The left edge is vertical. The right edge slants from 152 at SHAPE_TOP to 194 at SHAPE_BOTTOM.
constexpr double TRAPEZOID_LEFT = 128.0;
constexpr double TRAPEZOID_TOP_RIGHT = 152.0;
constexpr double TRAPEZOID_BOTTOM_RIGHT = 194.0;

constexpr std::array<std::uint8_t, 3> DARK = {0x29, 0x26, 0x22};
constexpr std::array<std::uint8_t, 3> LIGHT = {0xf8, 0xf7, 0xf4};

// Samples per pixel along each axis.
constexpr int GRID = 16;

enum class Paint { None, Dark, Light };

// Clamps the point to the inner rectangle from 61 to 195 and measures its distance from there, so
// only the corners are rounded. At (20, 20) both offsets are -41 and 3362 exceeds 2025, so the
// point is outside. At (20, 128) only dx counts, and 1681 is inside.
bool in_rounded_square(double x, double y) {
  if (x < SQUARE_MIN || x >= SQUARE_MAX || y < SQUARE_MIN || y >= SQUARE_MAX) return false;
  const double lo = SQUARE_MIN + CORNER_RADIUS;
  const double hi = SQUARE_MAX - CORNER_RADIUS;
  const double cx = x < lo ? lo : (x > hi ? hi : x);
  const double cy = y < lo ? lo : (y > hi ? hi : y);
  const double dx = x - cx;
  const double dy = y - cy;
  return dx * dx + dy * dy <= CORNER_RADIUS * CORNER_RADIUS;
}

bool in_shapes(double x, double y) {
  if (y < SHAPE_TOP || y >= SHAPE_BOTTOM) return false;
  if (x >= BAR_LEFT && x < BAR_RIGHT) return true;
  // Runs from 0 at the top to just under 1 at the bottom. At y = 128 it is 0.5, which puts the
  // slanted edge at 173.
  const double t = (y - SHAPE_TOP) / (SHAPE_BOTTOM - SHAPE_TOP);
  const double right = TRAPEZOID_TOP_RIGHT + (TRAPEZOID_BOTTOM_RIGHT - TRAPEZOID_TOP_RIGHT) * t;
  return x >= TRAPEZOID_LEFT && x < right;
}

// The shapes lie within the square, so they must be tested first or the square would hide them.
Paint paint_at(double x, double y) {
  if (in_shapes(x, y)) return Paint::Light;
  if (in_rounded_square(x, y)) return Paint::Dark;
  return Paint::None;
}

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "draw_icons: %s\n", what);
  std::abort();
}

// Most significant byte first, as PNG and icns need. ICO fields go through the little-endian
// writers below.
void put_u32(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put_le16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_le32(Bytes& out, std::uint32_t v) {
  put_le16(out, static_cast<std::uint16_t>(v));
  put_le16(out, static_cast<std::uint16_t>(v >> 16));
}

void put_chunk(Bytes& out, const char (&type)[5], const Bytes& data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  // Taken after the length field because a PNG checksum covers the type and data but not the
  // length.
  const std::size_t start = out.size();
  // The type array holds five chars with its terminator, and only the first four belong in the
  // file.
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
  put_u32(out, static_cast<std::uint32_t>(crc));
}

// Picks the neighbour nearest to a + b - c. With a = 10, b = 20 and c = 15 the estimate is 15, so
// c wins. Ties go to a, then b; a PNG decoder repeats this choice, so the order must not change.
std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  if (pb <= pc) return static_cast<std::uint8_t>(b);
  return static_cast<std::uint8_t>(c);
}

// Filters each row with the type whose output has the smallest sum of
// absolute values, the usual heuristic for small files.
Bytes filter_rows(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  const std::size_t stride = std::size_t{width} * 4;
  Bytes out;
  out.reserve((stride + 1) * height);
  Bytes candidate(stride);
  Bytes best(stride);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = rgba.data() + y * stride;
    const std::uint8_t* above = y > 0 ? row - stride : nullptr;
    long best_score = -1;
    std::uint8_t best_type = 0;
    for (std::uint8_t type = 0; type <= 4; ++type) {
      long score = 0;
      for (std::size_t i = 0; i < stride; ++i) {
        // Four bytes back is the same channel of the pixel to the left. Neighbours outside the
        // image count as zero.
        const int a = i >= 4 ? row[i - 4] : 0;
        const int b = above ? above[i] : 0;
        const int c = (above && i >= 4) ? above[i - 4] : 0;
        int predictor = 0;
        switch (type) {
          case 1:
            predictor = a;
            break;
          case 2:
            predictor = b;
            break;
          case 3:
            predictor = (a + b) / 2;
            break;
          case 4:
            predictor = paeth(a, b, c);
            break;
          default:
            break;
        }
        // The difference wraps modulo 256, and a decoder undoes it by adding the predictor back.
        const auto value = static_cast<std::uint8_t>(row[i] - predictor);
        candidate[i] = value;
        // Reads the byte as a signed difference, so 250 stands for -6 and adds 6.
        score += value < 128 ? value : 256 - value;
      }
      // The negative start value lets type 0 in. After that a tie keeps the lower type.
      if (best_score < 0 || score < best_score) {
        best_score = score;
        best_type = type;
        // The old best row ends up in candidate, where the next type overwrites every byte of it.
        best.swap(candidate);
      }
    }
    out.push_back(best_type);
    out.insert(out.end(), best.begin(), best.end());
  }
  return out;
}

}  // namespace

// Returns straight-alpha RGBA rows from the top down. The buffer starts at zero, so pixels without
// any covered sample stay transparent.
Bytes draw(std::uint32_t size) {
  Bytes pixels(std::size_t{size} * size * 4, 0);
  const double scale = MASTER / size;
  constexpr int SAMPLES = GRID * GRID;
  for (std::uint32_t py = 0; py < size; ++py) {
    for (std::uint32_t px = 0; px < size; ++px) {
      int dark = 0;
      int light = 0;
      for (int sy = 0; sy < GRID; ++sy) {
        for (int sx = 0; sx < GRID; ++sx) {
          // Samples sit at the centres of the grid cells. At size 16 the scale is 16, so px = 1
          // and sx = 0 give x = 16.5.
          const double x = (px + (sx + 0.5) / GRID) * scale;
          const double y = (py + (sy + 0.5) / GRID) * scale;
          switch (paint_at(x, y)) {
            case Paint::Dark:
              ++dark;
              break;
            case Paint::Light:
              ++light;
              break;
            case Paint::None:
              break;
          }
        }
      }
      const int covered = dark + light;
      if (covered == 0) continue;
      std::uint8_t* p = pixels.data() + (std::size_t{py} * size + px) * 4;
      for (int ch = 0; ch < 3; ++ch) {
        // Averages over the covered samples only, so edge pixels keep their full colour and alpha
        // alone carries the coverage. Adding half the divisor rounds to nearest.
        p[ch] = static_cast<std::uint8_t>((dark * DARK[ch] + light * LIGHT[ch] + covered / 2) /
                                          covered);
      }
      // With 64 of 256 samples covered this gives 64, and with all of them 255.
      p[3] = static_cast<std::uint8_t>((covered * 255 + SAMPLES / 2) / SAMPLES);
    }
  }
  return pixels;
}

Bytes encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  // filter_rows reads through raw pointers with no bounds check, so the size must match here.
  if (rgba.size() != std::size_t{width} * height * 4) die("pixel buffer does not match the size");
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

  Bytes header;
  put_u32(header, width);
  put_u32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // depth 8, RGBA, deflate, adaptive, no interlace
  put_chunk(out, "IHDR", header);

  const Bytes raw = filter_rows(rgba, width, height);
  // Starts as the worst-case capacity. compress2 replaces it with the real length, to which the
  // buffer is then cut.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    die("deflate failed");
  }
  packed.resize(packed_size);
  put_chunk(out, "IDAT", packed);
  put_chunk(out, "IEND", {});
  return out;
}

Bytes encode_ico(std::span<const SizedPng> images) {
  Bytes out;
  put_le16(out, 0);  // reserved
  put_le16(out, 1);  // icon
  put_le16(out, static_cast<std::uint16_t>(images.size()));
  // Image data follows the 6-byte header and one 16-byte entry per image, so with seven images the
  // first PNG starts at byte 118.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (const SizedPng& image : images) {
    // The field is one byte wide, and ICO writes 256 as 0.
    const auto side = static_cast<std::uint8_t>(image.size >= 256 ? 0 : image.size);
    out.insert(out.end(), {side, side, 0, 0});
    put_le16(out, 1);   // planes
    put_le16(out, 32);  // bits per pixel
    put_le32(out, static_cast<std::uint32_t>(image.png.size()));
    put_le32(out, offset);
    offset += static_cast<std::uint32_t>(image.png.size());
  }
  // Must keep the order of the loop above, which worked out the offsets.
  for (const SizedPng& image : images) out.insert(out.end(), image.png.begin(), image.png.end());
  return out;
}

Bytes encode_icns(std::span<const SizedPng> images) {
  Bytes body;
  for (const SizedPng& image : images) {
    const char* type = image.size == 128   ? "ic07"
                       : image.size == 256 ? "ic08"
                       : image.size == 512 ? "ic09"
                                           : nullptr;
    if (!type) die("no icns type for this size");
    body.insert(body.end(), type, type + 4);
    // An icns length counts its own 8-byte header as well as the data.
    put_u32(body, static_cast<std::uint32_t>(8 + image.png.size()));
    body.insert(body.end(), image.png.begin(), image.png.end());
  }
  Bytes out = {'i', 'c', 'n', 's'};
  put_u32(out, static_cast<std::uint32_t>(8 + body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::vector<OutputFile> icon_files() {
  constexpr std::array<std::uint32_t, 7> ICO_SIZES = {16, 24, 32, 48, 64, 128, 256};
  std::vector<SizedPng> pngs;
  for (std::uint32_t size : ICO_SIZES) pngs.push_back({size, encode_png(draw(size), size, size)});
  // Kept out of pngs because that whole list goes into the ICO, whose sides stop at 256.
  const SizedPng big{512, encode_png(draw(512), 512, 512)};

  std::vector<OutputFile> files;
  for (const SizedPng& p : pngs) {
    files.push_back({std::to_string(p.size) + "x" + std::to_string(p.size) + ".png", p.png});
  }
  files.push_back({"128x128@2x.png", pngs[6].png});
  files.push_back({"icon.ico", encode_ico(pngs)});
  // These indexes rely on the order of ICO_SIZES: 5 is 128 and 6 is 256. encode_icns aborts on a
  // size other than 128, 256 or 512.
  const std::array<SizedPng, 3> mac = {pngs[5], pngs[6], big};
  files.push_back({"icon.icns", encode_icns(mac)});
  return files;
}

}  // namespace icon_art
