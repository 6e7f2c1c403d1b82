// SPDX-License-Identifier: MIT
// Diagnostics for dropped invoke messages, bounded however many a page sends:
// a few lines, then one summary line now and then. Private to the platform.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class DropLog {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::uint64_t MAX_LINES = 16;
  static constexpr Clock::duration SUMMARY_INTERVAL = std::chrono::seconds(30);

  // The line to write for one more dropped message at `now`, if any.
  std::optional<std::string> record(std::string_view line, Clock::time_point now);

 private:
  std::uint64_t written_ = 0;
  std::uint64_t unreported_ = 0;
  std::optional<Clock::time_point> last_summary_;
};

}  // namespace platform
