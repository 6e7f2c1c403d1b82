// SPDX-License-Identifier: MIT
#include "platform/host/drop_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(DropLog, WritesAFewLinesThenASummaryNowAndThen) {
  DropLog log;
  const DropLog::Clock::time_point start{};
  std::vector<std::string> written;
  // A flood of 100000 messages over two minutes, one every 1.2 ms.
  for (int i = 0; i < 100000; ++i) {
    if (auto line = log.record("dropped #" + std::to_string(i), start + i * 1200us)) {
      written.push_back(*line);
    }
  }
  ASSERT_EQ(written.size(), DropLog::MAX_LINES + 3);  // summaries at 30 s, 60 s and 90 s
  EXPECT_EQ(written[0], "dropped #0");
  EXPECT_EQ(written[DropLog::MAX_LINES - 1], "dropped #15");
  EXPECT_EQ(written[DropLog::MAX_LINES],
            "platform: dropped 25001 more invoke messages without writing each");
  EXPECT_EQ(written.back(), "platform: dropped 25000 more invoke messages without writing each");
}

}  // namespace
}  // namespace platform
