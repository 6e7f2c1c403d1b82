// SPDX-License-Identifier: MIT
#include "platform/diagnostic.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

// One line of text: cut to the limit at a character's start, line breaks made spaces.
std::string one_line(std::string_view line) {
  if (line.size() > DiagnosticLog::MAX_LINE_BYTES) {
    std::size_t end = DiagnosticLog::MAX_LINE_BYTES;
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
    line = line.substr(0, end);
  }
  std::string text(line);
  std::ranges::replace(text, '\n', ' ');
  std::ranges::replace(text, '\r', ' ');
  return text;
}

struct ProcessLog {
  std::mutex mutex;
  DiagnosticLog log{descriptor_sink(2)};
};

ProcessLog& process_log() {
  // Never destroyed: diagnostics may come from other static destructors.
  static ProcessLog* const instance = [] {
    auto* made = new ProcessLog;
    std::atexit([] {
      ProcessLog& self = process_log();
      const std::lock_guard lock(self.mutex);
      self.log.flush();
    });
    return made;
  }();
  return *instance;
}

}  // namespace

void diagnostic(std::string_view line) noexcept {
  try {
    ProcessLog& self = process_log();
    const std::lock_guard lock(self.mutex);
    self.log.write(line, DiagnosticLog::Clock::now());
  } catch (...) {
    // A line that cannot even be made is left out.
  }
}

void DiagnosticLog::write(std::string_view line, Clock::time_point now) {
  std::string text = one_line(line);
  if (!started_) {
    started_ = true;
    refilled_ = now;
  } else if (now > refilled_) {
    const double gained = std::chrono::duration<double>(now - refilled_) / LINE_INTERVAL;
    tokens_ = std::min<double>(BURST_LINES, tokens_ + gained);
    refilled_ = now;
  }

  if (!last_.empty() && text == last_) {
    if (++repeats_ == 1) repeats_reported_ = now;
    if (now - repeats_reported_ >= REPEAT_INTERVAL) {
      report_repeats();
      repeats_reported_ = now;
    }
    return;
  }
  report_repeats();
  if (tokens_ < 1) {
    ++over_rate_;
    return;
  }
  tokens_ -= 1;
  report_unwritten();
  if (emit(text)) {
    last_ = std::move(text);
  } else {
    note_lost(1);
  }
}

void DiagnosticLog::flush() {
  report_repeats();
  report_unwritten();
}

bool DiagnosticLog::emit(const std::string& line) { return sink_(line + '\n'); }

void DiagnosticLog::note_lost(std::uint64_t lines) {
  lost_ += lines;
  lost_total_ += lines;
  last_.clear();  // what the stream holds last is no longer known
}

void DiagnosticLog::report_repeats() {
  if (repeats_ == 0) return;
  const std::uint64_t count = repeats_;
  repeats_ = 0;
  if (!emit("platform: the line above was repeated " + std::to_string(count) + " more times")) {
    note_lost(count);
  }
}

// A summary that is refused is tried again before the next line.
void DiagnosticLog::report_unwritten() {
  if (over_rate_ > 0 &&
      emit("platform: " + std::to_string(over_rate_) + " diagnostic lines left out (too many)")) {
    over_rate_ = 0;
  }
  if (lost_ > 0 && emit("platform: " + std::to_string(lost_) +
                        " diagnostic lines lost (the standard error stream was full)")) {
    lost_ = 0;
  }
}

void diagnostic_at_doublings(std::uint64_t count, std::string_view prefix, std::string_view what) {
  if (!std::has_single_bit(count)) return;
  diagnostic(std::string(prefix) + " " + std::to_string(count) + " " + std::string(what));
}

}  // namespace platform
