// SPDX-License-Identifier: MIT
// The platform's one diagnostic log. Pages can provoke diagnostics without end
// and nobody may be reading the standard error stream, so lines are bounded in
// length and rate, a repeated line is counted and summarised instead of
// written again, and writing never waits: a line that does not fit is dropped
// and counted. Only the fail-fast end (fatal.h) writes to the stream directly.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Writes `line` (no newline) through the process's log onto the standard
// error stream. Any thread; never throws.
void diagnostic(std::string_view line) noexcept;

// "<prefix> <count> <what>" for the first of a count and each time it
// doubles, so a page that provokes it without end costs a few lines.
void diagnostic_at_doublings(std::uint64_t count, std::string_view prefix, std::string_view what);

class DiagnosticLog {
 public:
  using Clock = std::chrono::steady_clock;
  // Writes all of `text` or nothing, without waiting; false when nothing was written.
  using Sink = std::move_only_function<bool(std::string_view text)>;

  // Below the pipe's atomic size, so lines from several writers never mix.
  static constexpr std::size_t MAX_LINE_BYTES = 1024;
  static constexpr std::size_t BURST_LINES = 32;
  // After a burst: one more line per interval.
  static constexpr Clock::duration LINE_INTERVAL = std::chrono::seconds(1);
  // How often a line that keeps repeating is summarised.
  static constexpr Clock::duration REPEAT_INTERVAL = std::chrono::seconds(30);

  explicit DiagnosticLog(Sink sink) : sink_(std::move(sink)) {}

  void write(std::string_view line, Clock::time_point now);
  // Writes the counts still unreported (a final summary).
  void flush();

  // Lines the sink refused since the start (a full pipe).
  std::uint64_t lost() const { return lost_total_; }

 private:
  bool emit(const std::string& line);
  void note_lost(std::uint64_t lines);
  void report_repeats();
  void report_unwritten();

  Sink sink_;
  std::string last_;  // the last line written
  std::uint64_t repeats_ = 0;
  Clock::time_point repeats_reported_{};
  double tokens_ = BURST_LINES;
  bool started_ = false;
  Clock::time_point refilled_{};
  std::uint64_t over_rate_ = 0;  // lines left out for their rate, not yet reported
  std::uint64_t lost_ = 0;       // lines the sink refused, not yet reported
  std::uint64_t lost_total_ = 0;
};

// A sink onto the file descriptor `fd` (on Windows, the C runtime's) that
// never waits for a reader and leaves the descriptor's own mode alone.
DiagnosticLog::Sink descriptor_sink(int fd);

}  // namespace platform
