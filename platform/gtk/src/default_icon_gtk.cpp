// SPDX-License-Identifier: MIT
// The default window icon on Linux: the 32x32 icon image embedded at build time.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <cstring>
#include <span>

#include "embedded_icon.h"
#include "gobject_ptr.h"
#include "platform/default_icon.h"

namespace platform {

std::optional<RgbaImage> load_default_window_icon() {
  using gtk::GObjectPtr;
  auto loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return std::nullopt;
  const std::span<const std::uint8_t> png = gtk::embedded_icon_png();
  const bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr);
  if (!gdk_pixbuf_loader_close(loader.get(), nullptr) || !written) return std::nullopt;
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (pixbuf == nullptr || !gdk_pixbuf_get_has_alpha(pixbuf) ||
      gdk_pixbuf_get_n_channels(pixbuf) != 4 || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    return std::nullopt;
  }
  RgbaImage image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
  const std::size_t row = std::size_t{image.width} * 4;
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  image.rgba.resize(row * image.height);
  for (std::size_t y = 0; y < image.height; ++y) {
    std::memcpy(image.rgba.data() + y * row, pixels + y * stride, row);
  }
  return image;
}

}  // namespace platform
