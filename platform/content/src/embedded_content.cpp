// SPDX-License-Identifier: MIT
#include "platform/embedded_content.h"

#include <algorithm>

#include "brotli/decode.h"

namespace platform {

std::optional<std::string> EmbeddedContent::get(std::string_view path) const {
  auto entry = std::ranges::find(entries_, path, &EmbeddedEntry::key);
  if (entry == entries_.end()) return std::nullopt;
  return brotli::decode(entry->brotli, entry->size);
}

}  // namespace platform
