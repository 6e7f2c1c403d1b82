// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "platform/url/url.h"

namespace {

using platform::url::HostType;
using platform::url::parse;
using platform::url::Url;

nlohmann::json load(const std::string& name) {
  std::ifstream file(std::string(URL_TEST_DATA_DIR) + "/" + name);
  EXPECT_TRUE(file) << "cannot open " << name;
  return nlohmann::json::parse(file);
}

// The input in a heap block of exactly its size, so that AddressSanitizer
// reports any read past its end.
class ExactBuffer {
 public:
  explicit ExactBuffer(std::string_view text)
      : size_(text.size()), data_(new char[text.empty() ? 1 : text.size()]) {
    if (!text.empty()) std::memcpy(data_.get(), text.data(), text.size());
  }
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> data_;
};

platform::Result<Url> parse_exact(std::string_view input, const Url* base = nullptr) {
  const ExactBuffer buffer(input);
  return parse(buffer.view(), base);
}

// Runs every case of a file in the urltestdata.json format.
void check_url_test_data(const std::string& file_name) {
  const nlohmann::json cases = load(file_name);
  int checked = 0;
  for (const auto& test : cases) {
    if (!test.is_object()) continue;  // comments
    const std::string input = test.at("input");
    std::optional<Url> base;
    bool base_failed = false;
    if (!test.at("base").is_null()) {
      auto parsed = parse_exact(test.at("base").get<std::string>());
      base_failed = !parsed;
      if (parsed) base = std::move(*parsed);
    }
    SCOPED_TRACE(testing::Message() << file_name << ": input " << testing::PrintToString(input)
                                    << " base " << test.at("base").dump());
    ++checked;
    const auto url = base_failed ? platform::Result<Url>(std::unexpected(platform::Error{}))
                                 : parse_exact(input, base ? &*base : nullptr);
    if (test.value("failure", false)) {
      EXPECT_FALSE(url.has_value()) << "parsed as " << (url ? url->href() : "");
      continue;
    }
    ASSERT_TRUE(url.has_value()) << url.error().description;
    EXPECT_EQ(url->href(), test.at("href").get<std::string>());
    EXPECT_EQ(url->protocol(), test.at("protocol").get<std::string>());
    EXPECT_EQ(url->username(), test.at("username").get<std::string>());
    EXPECT_EQ(url->password(), test.at("password").get<std::string>());
    EXPECT_EQ(url->host(), test.at("host").get<std::string>());
    EXPECT_EQ(url->hostname(), test.at("hostname").get<std::string>());
    EXPECT_EQ(url->port(), test.at("port").get<std::string>());
    EXPECT_EQ(url->pathname(), test.at("pathname").get<std::string>());
    EXPECT_EQ(url->search(), test.at("search").get<std::string>());
    EXPECT_EQ(url->hash(), test.at("hash").get<std::string>());
    if (test.contains("origin")) {
      EXPECT_EQ(url->origin(), test.at("origin").get<std::string>());
    }
    // A serialisation parses back to itself.
    const auto again = parse_exact(url->href());
    ASSERT_TRUE(again.has_value()) << again.error().description;
    EXPECT_EQ(again->href(), url->href());
  }
  EXPECT_GT(checked, 0) << "no cases in " << file_name;
}

TEST(UrlTestData, WebPlatformTests) { check_url_test_data("wpt/urltestdata.json"); }

TEST(UrlTestData, Regressions) { check_url_test_data("url_regressions.json"); }

// toascii.json cases whose expectation needs the IDNA mapping data of Unicode
// 15.1 or later; Debian 12's ICU 72 carries Unicode 15.0. Each of these code
// points changed status in 15.1.
const std::set<std::string> TOASCII_NEEDS_NEWER_UNICODE = {
    // U+180E MONGOLIAN VOWEL SEPARATOR: disallowed, now ignored (dropped).
    "look\u180Eout.net",
    // U+206B ACTIVATE SYMMETRIC SWAPPING: disallowed, now ignored.
    "look\u206Bout.net",
    // U+04C0 CYRILLIC LETTER PALOCHKA: disallowed, now mapped to U+04CF.
    "\u04C0.com",
    // U+2183 ROMAN NUMERAL REVERSED ONE HUNDRED: disallowed, now mapped to U+2184.
    "\u2183.com",
    // U+2F868 CJK COMPATIBILITY IDEOGRAPH-2F868: disallowed, now mapped to U+36FC.
    "\U0002F868.com",
    // U+1E9E LATIN CAPITAL LETTER SHARP S: mapped to "ss", now to U+00DF.
    "\u1E9E.com",
    "\u1E9E.foo.com",
};

TEST(UrlTestData, DomainToAscii) {
  const nlohmann::json cases = load("wpt/toascii.json");
  for (const auto& test : cases) {
    if (!test.is_object()) continue;
    const std::string input = test.at("input");
    if (TOASCII_NEEDS_NEWER_UNICODE.contains(input)) continue;
    SCOPED_TRACE(testing::Message() << "input " << testing::PrintToString(input));
    const auto url = parse_exact("https://" + input + "/x");
    const auto domain = platform::url::domain_to_ascii(input);
    if (test.at("output").is_null()) {
      EXPECT_FALSE(url.has_value()) << url->href();
      EXPECT_FALSE(domain.has_value()) << *domain;
      continue;
    }
    const std::string output = test.at("output");
    EXPECT_EQ(url ? url->host() : url.error().description, output);
    EXPECT_EQ(url ? url->pathname() : "", "/x");
    EXPECT_EQ(domain ? *domain : domain.error().description, output);
  }
}

}  // namespace

// What the JSON files cannot say: host kinds, the numeric port and raw bytes.
TEST(Url, HostTypeAndPort) {
  struct Case {
    const char* input;
    HostType type;
    std::optional<std::uint16_t> port;
  };
  const Case cases[] = {
      {"https://Example.COM:8443/", HostType::Domain, 8443},
      {"https://example.com:443/", HostType::Domain, std::nullopt},
      {"http://0x7f.1:0/", HostType::IPv4, 0},
      {"ws://[0:0::1]:80/", HostType::IPv6, std::nullopt},
      {"sc://h%C3%A9:1/", HostType::Opaque, 1},
      {"sc:///path", HostType::Empty, std::nullopt},
      {"file://localhost/x", HostType::Empty, std::nullopt},
      {"sc:/path", HostType::None, std::nullopt},
      {"mailto:someone@example.com", HostType::None, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto url = parse_exact(c.input);
    ASSERT_TRUE(url.has_value()) << url.error().description;
    EXPECT_EQ(url->host_type(), c.type);
    EXPECT_EQ(url->has_host(), c.type != HostType::None);
    EXPECT_EQ(url->port_number(), c.port);
  }
  EXPECT_TRUE(parse_exact("mailto:x")->has_opaque_path());
  EXPECT_FALSE(parse_exact("sc:/x")->has_opaque_path());
}

// Input bytes are decoded as UTF-8 with replacement: each ill-formed
// subsequence becomes one U+FFFD, which is then percent-encoded or refused.
TEST(Url, InvalidUtf8) {
  struct Case {
    std::string input;
    const char* href;  // nullptr: failure
  };
  const Case cases[] = {
      {"https://a/\xFF", "https://a/%EF%BF%BD"},
      {"https://a/?\xC3", "https://a/?%EF%BF%BD"},
      {"https://a/#\xE2\x82", "https://a/#%EF%BF%BD"},
      // A truncated sequence is one replacement; the byte that broke it is read again.
      {"https://a/\xE2\x82/", "https://a/%EF%BF%BD/"},
      {"https://a/\xF0\x9F\x98\x80\xF0\x9F", "https://a/%F0%9F%98%80%EF%BF%BD"},
      // Surrogates and overlong forms are ill-formed, byte by byte.
      {"https://a/\xED\xA0\x80", "https://a/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"https://a/\xC0\xAF", "https://a/%EF%BF%BD%EF%BF%BD"},
      // Decoding happens before tab and newline removal.
      {"https://a/\xE2\n\x82\xAC", "https://a/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"sc:\x80", "sc:%EF%BF%BD"},
      {"https://\xFF.com/", nullptr},
      {"https://%FF.com/", nullptr},
      {std::string("https://a/\0b", 12), "https://a/%00b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    const auto url = parse_exact(c.input);
    if (c.href == nullptr) {
      EXPECT_FALSE(url.has_value()) << url->href();
    } else {
      EXPECT_EQ(url ? url->href() : url.error().description, c.href);
    }
  }
}

TEST(Url, FailureNamesTheValidationError) {
  const auto url = parse_exact("https://example.com:65536/");
  ASSERT_FALSE(url.has_value());
  EXPECT_EQ(url.error().description, "invalid URL: port-out-of-range");
  EXPECT_EQ(parse_exact("").error().description, "invalid URL: missing-scheme-non-relative-URL");
}

TEST(Url, DefaultConstructedIsEmpty) {
  const Url url;
  EXPECT_EQ(url.href(), "");
  EXPECT_EQ(url.protocol(), "");
  EXPECT_EQ(url.pathname(), "");
  EXPECT_FALSE(url.has_host());
  EXPECT_EQ(url.origin(), "null");
}
