// SPDX-License-Identifier: MIT
// A URL the test knows to be valid, parsed; a failed expectation otherwise.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "platform/url/url.h"

namespace platform::testing {

inline url::Url parsed(std::string_view text) {
  auto result = url::parse(text);
  EXPECT_TRUE(result) << text;
  return result ? *result : url::Url{};
}

}  // namespace platform::testing
