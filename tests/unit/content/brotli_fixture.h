// SPDX-License-Identifier: MIT
// Builds embedded-content tables in tests, compressed the way the build does.
#pragma once

#include <brotli/encode.h>

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/embedded_content.h"

namespace platform::testing {

inline std::vector<std::uint8_t> brotli_compress(std::string_view bytes) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
  std::size_t size = out.size();
  bool ok =
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                            reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, out.data());
  out.resize(ok ? size : 0);
  return out;
}

// Owns the keys and blocks that the entries refer to.
class ContentFixture {
 public:
  // Adds `bytes` under `key`; returns the stored block so a test can damage it.
  std::vector<std::uint8_t>& add(std::string key, std::string_view bytes) {
    keys_.push_back(std::move(key));
    blocks_.push_back(brotli_compress(bytes));
    sizes_.push_back(bytes.size());
    return blocks_.back();
  }

  EmbeddedContent content() {
    entries_.clear();
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      entries_.push_back({keys_[i], blocks_[i], sizes_[i]});
    }
    return EmbeddedContent(entries_);
  }

 private:
  std::deque<std::string> keys_;
  std::deque<std::vector<std::uint8_t>> blocks_;
  std::vector<std::size_t> sizes_;
  std::vector<EmbeddedEntry> entries_;
};

}  // namespace platform::testing
