// SPDX-License-Identifier: MIT
// The image group: images made from PNG bytes, PNG files or raw pixels, kept
// in the application's resource table.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <system_error>

#include "command_host.h"
#include "path_ops.h"
#include "platform/png.h"

namespace platform {
namespace {

using command_groups::DEFAULT;
using command_groups::EXTRA;

// Far more than any PNG of MAX_IMAGE_PIXELS needs.
constexpr std::uintmax_t MAX_IMAGE_FILE_BYTES = std::uintmax_t{256} << 20;

// A character's position is its six-bit value, A being 0 and / being 63. Encoding indexes this
// string and decoding searches it, so the order must not change.
constexpr std::string_view BASE64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Pixels go to the page as base64 (RFC 4648, padded): a third more than the
// bytes, where a list of numbers takes up to four times as much.
std::string to_base64(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Each started group of three bytes becomes four characters: 5 bytes give (5 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form one 24-bit number, which is cut into four six-bit digits from the top. The
    // bytes 1, 2, 3 give 0x010203, the digits 0, 16, 8, 3 and so the text `AQID`.
    const std::uint32_t v =
        std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    for (int shift : {18, 12, 6, 0}) out += BASE64[(v >> shift) & 63];
  }
  // One leftover byte needs two digits and two `=`, two bytes need three digits and one `=`. The
  // single byte 255 gives the digits 63 and 48, hence `/w==`.
  if (const std::size_t left = bytes.size() - i; left != 0) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (left == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    out += BASE64[(v >> 18) & 63];
    out += BASE64[(v >> 12) & 63];
    out += left == 2 ? BASE64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Decoding is strict: a length that is not a multiple of four, or a character outside the alphabet
// such as a line break, gives nullopt. An empty text is valid and gives no bytes.
std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // At most two trailing `=` are taken as padding. In `A===` the third is left among the digits,
  // where the alphabet search refuses it.
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    const std::size_t digit = BASE64.find(text[i]);
    if (digit == std::string_view::npos) return std::nullopt;
    v = v << 6 | static_cast<std::uint32_t>(digit);
    // Every fourth digit completes 24 bits, and v starts over. After the loop it holds only the
    // digits of a padded last group: 12 bits for two `=`, 18 bits for one.
    if (i % 4 == 3) {
      out.push_back(static_cast<std::uint8_t>(v >> 16));
      out.push_back(static_cast<std::uint8_t>(v >> 8));
      out.push_back(static_cast<std::uint8_t>(v));
      v = 0;
    }
  }
  // Unused bits of the last group must be zero, so each text has one meaning.
  if (padding == 2) {
    // Of the 12 bits the upper 8 are the byte. `/w==` leaves 0xFF0 and gives 255; `/x==` leaves
    // 0xFF1 and is refused.
    if ((v & 0xF) != 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(v >> 4));
  } else if (padding == 1) {
    // Of the 18 bits the upper 16 are two bytes, and the lowest 2 must be zero.
    if ((v & 0x3) != 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(v >> 10));
    out.push_back(static_cast<std::uint8_t>(v >> 2));
  }
  return out;
}

// Bytes as a list of numbers 0-255 or as a base64 string.
Result<std::vector<std::uint8_t>> byte_list(const json& payload, std::string_view name) {
  auto found = payload.find(name);
  const std::string error =
      "argument `" + std::string(name) + "` must be a list of bytes or a base64 string";
  if (found != payload.end() && found->is_string()) {
    auto decoded = from_base64(found->get_ref<const std::string&>());
    if (!decoded) return fail(error);
    return std::move(*decoded);
  }
  if (found == payload.end() || !found->is_array()) return fail(error);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(found->size());
  for (const json& item : *found) {
    // Checked as a 64-bit value before narrowing, so 256 is refused and does not become 0;
    // negative and fractional numbers fail the type test.
    if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255) return fail(error);
    bytes.push_back(item.get<std::uint8_t>());
  }
  return bytes;
}

// Counts the image against the caller's web view until its last user lets go.
CommandResult add_image(CommandCall& call, Result<RgbaImage> image) {
  // The parameter is a Result so that callers can hand over what decode_png returned, and its
  // error goes on to the page.
  if (!image) return std::unexpected(image.error());
  CommandState& state = call.state;
  std::shared_ptr<ImageBudget>& budget = state.image_budgets[call.webview_label];
  if (!budget) budget = std::make_shared<ImageBudget>();
  const std::uint64_t bytes = image->rgba.size();
  if (budget->images >= state.limits.images_per_webview) {
    return fail("too many images in web view `" + call.webview_label + "` (at most " +
                std::to_string(state.limits.images_per_webview) + ")");
  }
  // Comparing with the room left avoids a sum that could overflow. With 268435456 allowed and
  // 268435000 in use, an image of 456 bytes fits and one of 457 does not.
  if (bytes > state.limits.image_bytes_per_webview - budget->bytes) {
    return fail("the images of web view `" + call.webview_label + "` would take more than " +
                std::to_string(state.limits.image_bytes_per_webview) + " bytes");
  }
  // The counts go up before the shared pointer is made, because its deleter takes them down again
  // and may run during that construction. The deleter holds its own reference to the budget, so
  // the counters live as long as any image does.
  ++budget->images;
  budget->bytes += bytes;
  // Should the control block fail to allocate, the deleter still runs.
  ImageRef shared(new RgbaImage(std::move(*image)), [budget, bytes](const RgbaImage* released) {
    --budget->images;
    budget->bytes -= bytes;
    delete released;
  });
  return state.resources.add(ImageResource{std::move(shared)});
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
  // With an error_code the query does not throw for file system errors: a missing path simply
  // gives false, as a directory does.
  if (!std::filesystem::is_regular_file(file_path, error)) {
    return fail("`" + *path + "` is not a file");
  }
  // A failed size query returns the largest uintmax_t and sets the error, so it is refused here as
  // well.
  if (std::filesystem::file_size(file_path, error) > MAX_IMAGE_FILE_BYTES || error) {
    return fail("`" + *path + "` is too large for an image");
  }
  std::ifstream file(file_path, std::ios::binary);
  if (!file) return fail("cannot open `" + *path + "`");
  // Stream buffer iterators take every byte as it is, without skipping whitespace. They also stop
  // at a read error, which is why bad() is tested afterwards.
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
  // Each side is limited to 32 bits before the product is formed, so the 64-bit multiplication
  // cannot wrap round and slip under the pixel limit.
  if (*width == 0 || *height == 0 || *width > UINT32_MAX || *height > UINT32_MAX ||
      *width * *height > MAX_IMAGE_PIXELS) {
    return fail("an image needs a width and height of at least 1 and at most " +
                std::to_string(MAX_IMAGE_PIXELS) + " pixels");
  }
  auto rgba = byte_list(call.payload, "rgba");
  if (!rgba) return std::unexpected(rgba.error());
  // An image of 2 by 3 pixels needs exactly 24 bytes; a shorter or a longer list is refused.
  if (rgba->size() != *width * *height * 4) {
    return fail("`rgba` must hold 4 bytes for each of the " + std::to_string(*width * *height) +
                " pixels");
  }
  return add_image(call, RgbaImage{std::move(*rgba), static_cast<std::uint32_t>(*width),
                                   static_cast<std::uint32_t>(*height)});
}

// The pointer is borrowed from the resource table, so handlers use it at once and do not keep it.
// The id of a menu item fails here with "is not an image".
Result<const RgbaImage*> image_of(CommandCall& call) {
  auto id = args::resource_id(call.payload, "rid");
  if (!id) return std::unexpected(id.error());
  auto image = call.state.resources.get<ImageResource>(*id, "an image");
  if (!image) return std::unexpected(image.error());
  return (*image)->image.get();
}

// Only the bytes are returned; a page gets the dimensions from `size`, and new_rgba accepts this
// same text back as its `rgba` argument.
CommandResult rgba(CommandCall& call) {
  auto image = image_of(call);
  if (!image) return std::unexpected(image.error());
  return to_base64((*image)->rgba);
}

CommandResult size(CommandCall& call) {
  auto image = image_of(call);
  if (!image) return std::unexpected(image.error());
  return json{{"width", (*image)->width}, {"height", (*image)->height}};
}

constexpr CommandEntry COMMANDS[] = {
    {"from_bytes", DEFAULT, from_bytes},
    {"from_path", DEFAULT, from_path},
    {"new_rgba", DEFAULT, new_rgba},
    {"rgba", DEFAULT, rgba},
    {"size", DEFAULT, size},
};

}  // namespace

// This declaration gives the const table external linkage, so that other source files can refer to
// it.
extern const CommandGroup IMAGE_GROUP;
const CommandGroup IMAGE_GROUP{"image", COMMANDS};

}  // namespace platform
