// SPDX-License-Identifier: MIT
// An image the user pastes into the page. For a clipboard that holds only an
// image, an engine may hand the page's paste event nothing at all (WebKitGTK
// does); the shell then reads the image itself and the page gets it as one
// file, as it would from Chromium. Pure; the backend reports what the paste
// event carried and what the clipboard offers, and applies the answer.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/load_policy.h"

namespace platform {

// A bigger image is left out rather than copied into the page.
inline constexpr std::size_t MAX_PASTED_IMAGE_BYTES = 64 * 1024 * 1024;

struct PasteFacts {
  bool user_paste = false;  // the engine's own paste event (a key, its menu), not a script's
  LoadFrame frame = LoadFrame::Unknown;  // the frame whose document received it
  bool document_trusted = false;         // that document speaks for the service (document_trusted)
  bool engine_gave_data = false;         // the event already carried a type or a file
  std::span<const std::string> clipboard_targets{};  // what the clipboard offers, in its order
};

struct PastedImage {
  std::string target;     // the clipboard target to read ("image/png")
  std::string file_name;  // the file's name in the page ("image.png")
};

// The image a paste should carry as a file: the clipboard's preferred image
// target, for the user's paste that the engine left empty in the trusted top
// document; none for anything else (a frame, a script, text).
std::optional<PastedImage> pasted_image(const PasteFacts& facts);

// Whether the bytes read for `image` go to the page: not empty, at most
// MAX_PASTED_IMAGE_BYTES, and starting as an image of that type starts.
bool pasted_image_fits(const PastedImage& image, std::string_view bytes);

}  // namespace platform
