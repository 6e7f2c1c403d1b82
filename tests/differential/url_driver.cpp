// SPDX-License-Identifier: MIT
// Parses a batch of URLs for the differential test (run.mjs). Standard input
// holds records of [u32 input length][input][u32 base length or 0xFFFFFFFF][base],
// lengths little-endian. For each record one line goes to standard output:
// "F" on failure, otherwise href, origin, protocol, username, password, host,
// hostname, port, pathname, search and hash separated by tabs (a serialised URL
// never holds a raw tab or newline).
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "platform/url/url.h"

namespace {

constexpr std::uint32_t NO_BASE = 0xFFFFFFFF;

class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool done() const { return at_ == data_.size(); }
  std::optional<std::uint32_t> u32() {
    if (data_.size() - at_ < 4) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(data_[at_ + i]);
    at_ += 4;
    return value;
  }
  std::optional<std::string_view> bytes(std::uint32_t length) {
    if (data_.size() - at_ < length) return std::nullopt;
    const std::string_view out = data_.substr(at_, length);
    at_ += length;
    return out;
  }

 private:
  std::string_view data_;
  std::size_t at_ = 0;
};

void describe(const platform::url::Url& url, std::string& out) {
  const std::string_view fields[] = {url.href(),   url.protocol(), url.username(), url.password(),
                                     url.host(),   url.hostname(), url.port(),     url.pathname(),
                                     url.search(), url.hash()};
  out.append(fields[0]).append("\t").append(url.origin());
  for (std::size_t i = 1; i < std::size(fields); ++i) out.append("\t").append(fields[i]);
  out.push_back('\n');
}

}  // namespace

int main() {
  const std::string data{std::istreambuf_iterator<char>(std::cin),
                         std::istreambuf_iterator<char>()};
  Reader reader(data);
  std::string out;
  while (!reader.done()) {
    const auto input_length = reader.u32();
    const auto input = input_length ? reader.bytes(*input_length) : std::nullopt;
    auto base_length = input ? reader.u32() : std::nullopt;
    std::optional<std::string_view> base_text;
    if (base_length && *base_length != NO_BASE) {
      base_text = reader.bytes(*base_length);
      if (!base_text) base_length.reset();
    }
    if (!base_length) {
      std::cerr << "url_driver: truncated record\n";
      return 2;
    }
    std::optional<platform::url::Url> base;
    bool base_failed = false;
    if (base_text) {
      auto parsed = platform::url::parse(*base_text);
      base_failed = !parsed;
      if (parsed) base = std::move(*parsed);
    }
    const auto url =
        base_failed
            ? platform::Result<platform::url::Url>(std::unexpected(platform::Error{"invalid base"}))
            : platform::url::parse(*input, base ? &*base : nullptr);
    if (url) {
      describe(*url, out);
    } else {
      out.append("F\n");
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 2;
}
