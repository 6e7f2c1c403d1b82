// SPDX-License-Identifier: MIT
#include "platform/host/drop_log.h"

namespace platform {

std::optional<std::string> DropLog::record(std::string_view line, Clock::time_point now) {
  if (written_ < MAX_LINES) {
    ++written_;
    return std::string(line);
  }
  ++unreported_;
  if (!last_summary_) {
    // Counting starts with the first unwritten line.
    last_summary_ = now;
    return std::nullopt;
  }
  if (now - *last_summary_ < SUMMARY_INTERVAL) return std::nullopt;
  std::string summary = "platform: dropped " + std::to_string(unreported_) +
                        " more invoke messages without writing each";
  unreported_ = 0;
  last_summary_ = now;
  return summary;
}

}  // namespace platform
