// SPDX-License-Identifier: MIT
#include "platform/diagnostic.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace platform {
namespace {

using namespace std::chrono_literals;
using Clock = DiagnosticLog::Clock;

const Clock::time_point START{};

struct Collected {
  std::vector<std::string> lines;
  DiagnosticLog log{[this](std::string_view text) {
    lines.emplace_back(text);
    return true;
  }};
};

TEST(DiagnosticLog, ARepeatedLineIsCountedThenSummarised) {
  Collected out;
  for (int i = 0; i < 100; ++i) out.log.write("platform: dropped a message", START + i * 1ms);
  out.log.write("platform: something else", START + 1s);
  // A line that repeats for 70 s is summarised every 30 s and at the end.
  for (int i = 0; i < 700; ++i) out.log.write("again", START + 2s + i * 100ms);
  out.log.flush();
  EXPECT_EQ(out.lines, (std::vector<std::string>{
                           "platform: dropped a message\n",
                           "platform: the line above was repeated 99 more times\n",
                           "platform: something else\n",
                           "again\n",
                           "platform: the line above was repeated 301 more times\n",
                           "platform: the line above was repeated 301 more times\n",
                           "platform: the line above was repeated 97 more times\n",
                       }));
}

TEST(DiagnosticLog, DistinctLinesAreBoundedInRateAndLength) {
  Collected out;
  for (int i = 0; i < 100; ++i) out.log.write("line " + std::to_string(i), START);
  ASSERT_EQ(out.lines.size(), DiagnosticLog::BURST_LINES);
  EXPECT_EQ(out.lines.back(), "line 31\n");
  out.log.write("five seconds later", START + 5s);
  out.log.write("then one more", START + 5s);
  out.log.write(std::string(5000, 'x') + "\n" + "spoofed line", START + 10s);
  out.log.write(std::string(DiagnosticLog::MAX_LINE_BYTES - 1, 'y') + "\xc3\xa9", START + 11s);
  ASSERT_EQ(out.lines.size(), DiagnosticLog::BURST_LINES + 5);
  EXPECT_EQ(out.lines[32], "platform: 68 diagnostic lines left out (too many)\n");
  EXPECT_EQ(out.lines[33], "five seconds later\n");
  EXPECT_EQ(out.lines[34], "then one more\n");
  EXPECT_EQ(out.lines[35], std::string(DiagnosticLog::MAX_LINE_BYTES, 'x') + "\n");
  // Cut before a character that does not fit whole.
  EXPECT_EQ(out.lines[36], std::string(DiagnosticLog::MAX_LINE_BYTES - 1, 'y') + "\n");
}

TEST(DiagnosticLog, APipeNobodyReadsNeverHoldsAWriterUp) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const int read_end = ends[0];
  const int write_end = ends[1];
  const int flags_before = ::fcntl(write_end, F_GETFL);
  constexpr int LINES = 2000;  // about 2 MB, far more than a pipe holds
  auto written = std::async(std::launch::async, [write_end] {
    DiagnosticLog log(descriptor_sink(write_end));
    // One line a second: within the rate, so only the pipe can refuse them.
    for (int i = 0; i < LINES; ++i) {
      log.write(std::to_string(i) + std::string(900, '.'), START + i * 1s);
    }
    const std::uint64_t lost = log.lost();
    return std::pair{lost, std::move(log)};
  });
  const bool returned = written.wait_for(20s) == std::future_status::ready;
  EXPECT_TRUE(returned) << "the writer waited for a reader";
  std::string text;
  char buffer[65536];
  auto drain = [&] {
    // Until the pipe is empty (non-blocking reads on our own description).
    const int reader = ::open(("/proc/self/fd/" + std::to_string(read_end)).c_str(),
                              O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    ::close(reader);
  };
  while (!returned && written.wait_for(10ms) != std::future_status::ready) drain();
  auto [lost, log] = written.get();
  drain();
  // Every line is either in the pipe or counted, and the counts are reported
  // in summaries that fit where a whole line did not.
  std::uint64_t lines_read = 0;
  std::uint64_t reported = 0;
  auto tally = [&] {
    const std::regex summary(
        R"(platform: (\d+) diagnostic lines lost \(the standard error stream was full\))");
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      std::smatch count;
      if (std::regex_match(line, count, summary)) {
        reported += std::stoull(count[1]);
      } else {
        ++lines_read;
      }
    }
  };
  tally();
  EXPECT_GT(lines_read, 0U);
  EXPECT_GT(lost, 0U);
  EXPECT_EQ(lines_read + lost, std::uint64_t{LINES});
  EXPECT_EQ(::fcntl(write_end, F_GETFL), flags_before) << "the descriptor's own mode changed";

  // Once there is room again, what is still unreported comes before the next line.
  text.clear();
  log.write("after", START + (LINES + 1) * 1s);
  drain();
  EXPECT_TRUE(text.ends_with("\nafter\n")) << text;
  lines_read = 0;
  tally();
  EXPECT_EQ(lines_read, 1U);
  EXPECT_EQ(reported, lost);
  ::close(read_end);
  ::close(write_end);
}

}  // namespace
}  // namespace platform
