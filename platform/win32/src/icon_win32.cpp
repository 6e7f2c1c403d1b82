// SPDX-License-Identifier: MIT
// Icons: images read from an icon group (the executable's own among them),
// and window icons made from RGBA pixels.
#include "platform/win32/icon.h"

#include <algorithm>
#include <vector>

#include "platform/win32_util.h"

namespace platform {
namespace win32 {
namespace {

BITMAPINFO top_down_rgb32(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// Reads a bitmap as 32-bit top-down rows into width x height x 4 zeroed bytes.
Result<std::vector<std::uint8_t>> read_bitmap(HDC dc, HBITMAP bitmap, int width, int height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4, 0);
  BITMAPINFO info = top_down_rgb32(width, height);
  const int rows =
      GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
  if (rows < height) return fail("failed to read the icon bitmap: " + last_error_text());
  return pixels;
}

}  // namespace

Result<RgbaImage> read_group_icon(HMODULE module, WORD group, int width, int height) {
  if (!module) return fail("no module handle");
  const OwnedIcon icon(static_cast<HICON>(
      LoadImageW(module, MAKEINTRESOURCEW(group), IMAGE_ICON, width, height, LR_DEFAULTCOLOR)));
  if (!icon) return fail("failed to load the icon: " + last_error_text());

  ICONINFO info{};
  if (!GetIconInfo(icon.get(), &info)) return fail("failed to read the icon: " + last_error_text());
  const OwnedBitmap colour(info.hbmColor);
  const OwnedBitmap mask(info.hbmMask);
  if (!colour) return fail("monochrome icons are not supported");

  const OwnedDc dc(CreateCompatibleDC(nullptr));
  if (!dc) return fail("failed to create a device context: " + last_error_text());
  auto pixels = read_bitmap(dc.get(), colour.get(), width, height);
  if (!pixels) return std::unexpected(pixels.error());

  std::vector<std::uint8_t>& rgba = *pixels;
  bool has_alpha = false;
  for (std::size_t i = 3; i < rgba.size() && !has_alpha; i += 4) has_alpha = rgba[i] != 0;
  if (!has_alpha) {
    auto mask_pixels = read_bitmap(dc.get(), mask.get(), width, height);
    if (!mask_pixels) return std::unexpected(mask_pixels.error());
    const std::size_t count = std::min(rgba.size(), mask_pixels->size()) / 4;
    for (std::size_t i = 0; i < count; ++i) {
      rgba[i * 4 + 3] = (*mask_pixels)[i * 4] == 0 ? 255 : 0;
    }
  }
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);

  return RgbaImage{std::move(rgba), static_cast<std::uint32_t>(width),
                   static_cast<std::uint32_t>(height)};
}

HICON create_icon(const RgbaImage& image) {
  const int width = static_cast<int>(image.width);
  const int height = static_cast<int>(image.height);
  if (width <= 0 || height <= 0 ||
      image.rgba.size() != std::size_t{image.width} * image.height * 4) {
    return nullptr;
  }
  BITMAPINFO info = top_down_rgb32(width, height);
  void* bits = nullptr;
  const ScreenDc screen(GetDC(nullptr));
  const OwnedBitmap colour(
      CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!colour || !bits) return nullptr;
  auto* bgra = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    bgra[i] = image.rgba[i + 2];
    bgra[i + 1] = image.rgba[i + 1];
    bgra[i + 2] = image.rgba[i];
    bgra[i + 3] = image.rgba[i + 3];
  }
  // The alpha channel decides; an all-zero mask keeps every pixel.
  const std::vector<std::uint8_t> zeros(static_cast<std::size_t>((width + 15) / 16) * 2 * height,
                                        0);
  const OwnedBitmap mask(CreateBitmap(width, height, 1, 1, zeros.data()));
  if (!mask) return nullptr;
  ICONINFO icon{};
  icon.fIcon = TRUE;
  icon.hbmColor = colour.get();
  icon.hbmMask = mask.get();
  return CreateIconIndirect(&icon);
}

Result<RgbaImage> read_executable_icon() {
  // The large-icon size is read before the process declares display-scaling
  // awareness, so it is normally 32 x 32 at every scale.
  int width = GetSystemMetrics(SM_CXICON);
  int height = GetSystemMetrics(SM_CYICON);
  if (width < 1) width = 32;
  if (height < 1) height = 32;
  return read_group_icon(GetModuleHandleW(nullptr), DEFAULT_ICON_GROUP, width, height);
}

}  // namespace win32
}  // namespace platform
