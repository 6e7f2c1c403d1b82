// SPDX-License-Identifier: MIT
#include <png.h>

#include <cstring>
#include <string>

#include "platform/png.h"

namespace platform {

Result<RgbaImage> decode_png(std::span<const std::uint8_t> bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
    return fail(std::string("not a PNG image: ") + image.message);
  }
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  if (image.width == 0 || image.height == 0 || pixels > MAX_IMAGE_PIXELS) {
    png_image_free(&image);
    return fail("the image is too large: " + std::to_string(image.width) + "x" +
                std::to_string(image.height));
  }
  image.format = PNG_FORMAT_RGBA;
  RgbaImage decoded;
  decoded.width = image.width;
  decoded.height = image.height;
  decoded.rgba.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, decoded.rgba.data(), 0, nullptr) == 0) {
    std::string message = image.message;
    png_image_free(&image);
    return fail("the PNG image is damaged: " + message);
  }
  return decoded;
}

}  // namespace platform
