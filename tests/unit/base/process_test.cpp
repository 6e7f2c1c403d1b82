// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <pthread.h>

#include <csignal>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/fatal.h"
#include "platform/thread.h"

namespace platform {
namespace {

// Checks that a job handed to a new thread runs there with the requested stack and name, that a
// thread which cannot start is reported as an error, and that a fatal error ends the process by
// SIGABRT after one line.
constexpr std::size_t EIGHT_MIB = std::size_t{8} * 1024 * 1024;

TEST(RunOnNewThread, RunsTheJobOnANamedThreadWithTheRequestedStack) {
  std::size_t stack = 0;
  std::string name;
  bool other_thread = false;
  const pthread_t caller = pthread_self();
  auto ran = run_on_new_thread("shell-context-builder", EIGHT_MIB, [&] {
    other_thread = !pthread_equal(pthread_self(), caller);
    pthread_attr_t attributes;
    // A failed ASSERT leaves only this lambda; `stack` then stays 0 and the size check outside
    // fails as well.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().description;
  EXPECT_TRUE(other_thread);
  EXPECT_GE(stack, EIGHT_MIB);
  EXPECT_EQ(name, "shell-context-b");  // the system keeps 15 characters
}

TEST(RunOnNewThread, FailsWithoutRunningTheJobWhenTheThreadCannotStart) {
  bool ran_job = false;
  // Half the address range can never be mapped as a stack, so starting the thread has to fail.
  auto ran = run_on_new_thread("too-big", std::numeric_limits<std::size_t>::max() / 2,
                               [&] { ran_job = true; });
  ASSERT_FALSE(ran.has_value());
  EXPECT_FALSE(ran.error().description.empty());
  EXPECT_FALSE(ran_job);
}

TEST(FatalDeathTest, WritesOneLineThenEndsWithoutStatusZero) {
  EXPECT_EXIT(fatal("valid cloud URL", "invalid domain character"),
              testing::KilledBySignal(SIGABRT), "^valid cloud URL: invalid domain character\n$");
}

}  // namespace
}  // namespace platform
