// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// One file compressed into the executable at build time.
struct EmbeddedEntry {
  std::string_view key;                  // absolute URL path, e.g. "/index.html"
  std::span<const std::uint8_t> brotli;  // Brotli stream (RFC 7932)
  std::size_t size = 0;                  // length of the decompressed bytes
};

// Read-only table of embedded files. It refers to static data emitted by the
// build-time embedder (or by a test), so copies are cheap.
class EmbeddedContent {
 public:
  EmbeddedContent() = default;
  explicit EmbeddedContent(std::span<const EmbeddedEntry> entries) : entries_(entries) {}

  // The decompressed bytes of the entry whose key equals `path` exactly
  // (case-sensitive). Nothing for an unknown key or a block that does not
  // decompress to its recorded size. Decompresses on every call.
  std::optional<std::string> get(std::string_view path) const;

  std::span<const EmbeddedEntry> entries() const { return entries_; }

 private:
  std::span<const EmbeddedEntry> entries_;
};

}  // namespace platform
