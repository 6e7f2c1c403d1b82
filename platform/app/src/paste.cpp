// SPDX-License-Identifier: MIT
#include "platform/paste.h"

#include <algorithm>
#include <array>

namespace platform {
namespace {

struct ImageKind {
  std::string_view target;
  std::string_view file_name;
  std::string_view signature;  // the format's first bytes
};

// In the order they are preferred: PNG is what screenshots and browsers copy
// and keeps every pixel; the others are taken as the clipboard holds them.
constexpr std::array<ImageKind, 4> IMAGE_KINDS{{
    {"image/png", "image.png", "\x89PNG\r\n\x1a\n"},
    {"image/jpeg", "image.jpeg", "\xff\xd8\xff"},
    {"image/gif", "image.gif", "GIF8"},
    {"image/webp", "image.webp", "RIFF"},
}};

}  // namespace

std::optional<PastedImage> pasted_image(const PasteFacts& facts) {
  if (!facts.user_paste || facts.frame != LoadFrame::Main || !facts.document_trusted ||
      facts.engine_gave_data) {
    return std::nullopt;
  }
  for (const ImageKind& kind : IMAGE_KINDS) {
    if (std::ranges::find(facts.clipboard_targets, kind.target) != facts.clipboard_targets.end())
      return PastedImage{std::string(kind.target), std::string(kind.file_name)};
  }
  return std::nullopt;
}

bool pasted_image_fits(const PastedImage& image, std::string_view bytes) {
  if (bytes.empty() || bytes.size() > MAX_PASTED_IMAGE_BYTES) return false;
  const auto kind = std::ranges::find(IMAGE_KINDS, image.target, &ImageKind::target);
  return kind != IMAGE_KINDS.end() && bytes.starts_with(kind->signature);
}

}  // namespace platform
