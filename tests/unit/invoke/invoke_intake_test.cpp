// SPDX-License-Identifier: MIT
#include "platform/invoke_intake.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view KEY = "0123456789abcdefghiJ";
static_assert(KEY.size() == INVOKE_KEY_LENGTH);
const InvokeBudget::Clock::time_point START{};

TEST(InvokeIntake, DecidesFromTheHeadAndLengthAlone) {
  struct Case {
    const char* name;
    std::string head;
    std::size_t length;
    Intake expected;
  };
  const std::size_t largest = INVOKE_KEY_LENGTH + MAX_INVOKE_MESSAGE_BYTES;
  const Case cases[] = {
      {"no key", "{\"cmd\":\"plugin:app|na", 100, Intake::NoKey},
      {"an empty post", "", 0, Intake::NoKey},
      {"a wrong key", "0123456789abcdefghiK", 100, Intake::NoKey},
      {"the key with one letter changed in front", "1123456789abcdefghiJ", 100, Intake::NoKey},
      {"the right key", std::string(KEY), 100, Intake::Read},
      {"the key alone, with no message after it", std::string(KEY), KEY.size(), Intake::Read},
      {"a key one letter short", std::string(KEY.substr(0, 19)), 100, Intake::NoKey},
      {"a post shorter than the key", std::string(KEY.substr(0, 10)), 10, Intake::NoKey},
      {"a head that claims more than the post holds", std::string(KEY), 5, Intake::NoKey},
      {"the key and the largest message", std::string(KEY), largest, Intake::Read},
      {"the key and one unit more", std::string(KEY), largest + 1, Intake::TooLarge},
      {"no key and far too long", "", 128 * largest, Intake::TooLarge},
  };
  for (const Case& c : cases) {
    InvokeBudget budget;
    EXPECT_EQ(admit_invoke_post(c.head, c.length, KEY, budget, START), c.expected) << c.name;
  }
}

TEST(InvokeIntake, KeyedPostsBeyondTheBudgetAreLeftUnreadUntilItRefills) {
  InvokeBudget budget;
  const std::size_t largest = INVOKE_KEY_LENGTH + MAX_INVOKE_MESSAGE_BYTES;
  auto admit = [&](std::string_view head, std::size_t length, auto at) {
    return admit_invoke_post(head, length, KEY, budget, START + at);
  };
  // Posts without the key are never charged: a frame cannot starve the page.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(admit("", largest, 0ms), Intake::NoKey);

  // Four largest messages' worth at once: three whole ones, not a fourth.
  EXPECT_EQ(admit(KEY, largest, 0ms), Intake::Read);
  EXPECT_EQ(admit(KEY, largest, 0ms), Intake::Read);
  EXPECT_EQ(admit(KEY, largest, 0ms), Intake::Read);
  EXPECT_EQ(admit(KEY, largest, 0ms), Intake::OverBudget);
  EXPECT_EQ(admit("", 100, 0ms), Intake::NoKey) << "the key is still checked first";
  // A refused post takes nothing: what is left still lets a smaller one through.
  EXPECT_EQ(admit(KEY, MAX_INVOKE_MESSAGE_BYTES / 2, 0ms), Intake::Read);
  EXPECT_EQ(admit(KEY, MAX_INVOKE_MESSAGE_BYTES / 2 - 3 * INVOKE_KEY_LENGTH, 0ms), Intake::Read);
  EXPECT_EQ(admit(KEY, INVOKE_KEY_LENGTH, 0ms), Intake::OverBudget);

  // The budget refills with time, in proportion, up to one second's worth.
  EXPECT_EQ(admit(KEY, largest, 100ms), Intake::OverBudget);
  EXPECT_EQ(admit(KEY, INVOKE_BUDGET_BYTES / 20, 150ms), Intake::Read);
  EXPECT_EQ(admit(KEY, largest, 400ms), Intake::Read);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(admit(KEY, largest, 10s), Intake::Read);
  EXPECT_EQ(admit(KEY, INVOKE_BUDGET_BYTES - 3 * largest, 10s), Intake::Read);
  EXPECT_EQ(admit(KEY, INVOKE_KEY_LENGTH, 10s), Intake::OverBudget);
  // A clock that goes back gives nothing.
  EXPECT_EQ(admit(KEY, INVOKE_KEY_LENGTH, 9s), Intake::OverBudget);
}

TEST(InvokeIntake, TheMessageIsWhatFollowsTheKey) {
  const std::string post = std::string(KEY) + R"({"cmd":"x"})";
  EXPECT_EQ(invoke_post_message(post, KEY), R"({"cmd":"x"})");
  EXPECT_EQ(invoke_post_message(KEY, KEY), "");
  EXPECT_EQ(invoke_post_message(R"({"cmd":"x"})", KEY).error(), Intake::NoKey);
  EXPECT_EQ(invoke_post_message(KEY.substr(0, 19), KEY).error(), Intake::NoKey);
  EXPECT_EQ(invoke_post_message("0123456789abcdefghiK{}", KEY).error(), Intake::NoKey);
  // The limit is in bytes: a post within it in UTF-16 units may not be.
  const std::string at_limit = std::string(KEY) + std::string(MAX_INVOKE_MESSAGE_BYTES, 'a');
  EXPECT_EQ(invoke_post_message(at_limit, KEY)->size(), MAX_INVOKE_MESSAGE_BYTES);
  EXPECT_EQ(invoke_post_message(at_limit + "a", KEY).error(), Intake::TooLarge);
}

}  // namespace
}  // namespace platform
