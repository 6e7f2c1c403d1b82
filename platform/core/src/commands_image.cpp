// SPDX-License-Identifier: MIT
// The image group: images made from PNG bytes, PNG files or raw pixels, kept
// in the application's resource table.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app_state.h"
#include "command_host.h"
#include "path_ops.h"
#include "png_decode.h"

namespace platform {
namespace {

// Far more than any PNG of MAX_IMAGE_PIXELS needs.
constexpr std::uintmax_t MAX_IMAGE_FILE_BYTES = std::uintmax_t{256} << 20;

Result<std::vector<std::uint8_t>> byte_list(const json& payload, std::string_view name) {
  auto found = payload.find(name);
  const std::string error = "argument `" + std::string(name) + "` must be a list of bytes";
  if (found == payload.end() || !found->is_array()) return fail(error);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(found->size());
  for (const json& item : *found) {
    if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255) return fail(error);
    bytes.push_back(item.get<std::uint8_t>());
  }
  return bytes;
}

CommandResult add_image(CommandCall& call, Result<RgbaImage> image) {
  if (!image) return std::unexpected(image.error());
  return call.app.commands->resources.add(std::move(*image));
}

CommandResult from_bytes(CommandCall& call) {
  auto bytes = byte_list(call.payload, "bytes");
  if (!bytes) return std::unexpected(bytes.error());
  return add_image(call, decode_png(*bytes));
}

CommandResult from_path(CommandCall& call) {
  auto path = args::string(call.payload, "path");
  if (!path) return std::unexpected(path.error());
  const std::filesystem::path file_path = path_ops::from_utf8(*path);
  std::error_code error;
  if (!std::filesystem::is_regular_file(file_path, error)) {
    return fail("`" + *path + "` is not a file");
  }
  if (std::filesystem::file_size(file_path, error) > MAX_IMAGE_FILE_BYTES || error) {
    return fail("`" + *path + "` is too large for an image");
  }
  std::ifstream file(file_path, std::ios::binary);
  if (!file) return fail("cannot open `" + *path + "`");
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                  std::istreambuf_iterator<char>()};
  if (file.bad()) return fail("cannot read `" + *path + "`");
  return add_image(call, decode_png(bytes));
}

CommandResult new_rgba(CommandCall& call) {
  auto width = args::unsigned_integer(call.payload, "width");
  if (!width) return std::unexpected(width.error());
  auto height = args::unsigned_integer(call.payload, "height");
  if (!height) return std::unexpected(height.error());
  if (*width == 0 || *height == 0 || *width > UINT32_MAX || *height > UINT32_MAX ||
      *width * *height > MAX_IMAGE_PIXELS) {
    return fail("an image needs a width and height of at least 1 and at most " +
                std::to_string(MAX_IMAGE_PIXELS) + " pixels");
  }
  auto rgba = byte_list(call.payload, "rgba");
  if (!rgba) return std::unexpected(rgba.error());
  if (rgba->size() != *width * *height * 4) {
    return fail("`rgba` must hold 4 bytes for each of the " + std::to_string(*width * *height) +
                " pixels");
  }
  return add_image(call, RgbaImage{std::move(*rgba), static_cast<std::uint32_t>(*width),
                                   static_cast<std::uint32_t>(*height)});
}

Result<RgbaImage*> image_of(CommandCall& call) {
  auto id = args::resource_id(call.payload, "rid");
  if (!id) return std::unexpected(id.error());
  return call.app.commands->resources.get<RgbaImage>(*id, "an image");
}

CommandResult rgba(CommandCall& call) {
  auto image = image_of(call);
  if (!image) return std::unexpected(image.error());
  return json((*image)->rgba);
}

CommandResult size(CommandCall& call) {
  auto image = image_of(call);
  if (!image) return std::unexpected(image.error());
  return json{{"width", (*image)->width}, {"height", (*image)->height}};
}

constexpr HandlerEntry HANDLERS[] = {
    {"from_bytes", from_bytes},
    {"from_path", from_path},
    {"new_rgba", new_rgba},
    {"rgba", rgba},
    {"size", size},
};

}  // namespace

std::span<const HandlerEntry> image_handlers() { return HANDLERS; }

}  // namespace platform
