// SPDX-License-Identifier: MIT
// Posts reaching a window on the fake backend: the core reads one only after
// its head and length pass the pre-check.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/invoke_intake.h"
#include "support/fake_app.h"

namespace platform {
namespace {

struct Poster {
  testing::FakeWindow& window;
  int reads = 0;

  // Posts `text`; the engine claims `length` units (its own length unless given).
  void post(std::string text, std::size_t length = 0) {
    InvokePost post;
    post.head = text.substr(0, INVOKE_KEY_LENGTH);
    post.length = length == 0 ? text.size() : length;
    post.read = [this, text]() -> std::optional<std::string> {
      ++reads;
      return text;
    };
    window.events.invoke_message(std::move(post), "app://localhost/index.html");
  }
};

std::string message(std::string_view key) {
  return nlohmann::json{
      {"cmd", "plugin:app|name"}, {"callback", 1}, {"key", key}, {"page", testing::FakeApp::PAGE}}
      .dump();
}

// The budget's clock: it moves only when the test moves it.
InvokeBudget::Clock::time_point test_now{};
InvokeBudget::Clock::time_point test_clock() { return test_now; }

TEST(InvokeIntakeOnAWindow, OnlyKeyedPostsWithinTheBudgetAreRead) {
  testing::FakeApp fake;
  fake.commands.clock = test_clock;
  const std::string key = fake.app->invoke_key;
  Poster poster{fake.open_window("main")};

  poster.post(message(key));  // no key in front: what the old channel script sent
  poster.post("wrong" + message(key));
  poster.post(std::string(key.size(), 'k') + message(key));
  poster.post(key.substr(0, key.size() - 1));
  poster.post(key + message(key), INVOKE_KEY_LENGTH + MAX_INVOKE_MESSAGE_BYTES + 1);
  EXPECT_EQ(poster.reads, 0);
  EXPECT_TRUE(testing::deliveries(poster.window).empty());

  poster.post(key + message(key));
  EXPECT_EQ(poster.reads, 1);
  EXPECT_EQ(testing::deliveries(poster.window).size(), 1U) << "answered";

  // A flood of the largest posts: what the budget holds at once is read, the
  // rest are left unread.
  for (int i = 0; i < 20; ++i) {
    poster.post(key + message(key), INVOKE_KEY_LENGTH + MAX_INVOKE_MESSAGE_BYTES);
  }
  EXPECT_EQ(poster.reads, 1 + 3) << "the first answer's bytes and three of the largest";

  // A second later the budget holds the largest post again.
  test_now += std::chrono::seconds(1);
  poster.post(key + message(key), INVOKE_KEY_LENGTH + MAX_INVOKE_MESSAGE_BYTES);
  EXPECT_EQ(poster.reads, 1 + 3 + 1);
}

TEST(InvokeIntakeOnAWindow, AKeyedPostWhoseMessageIsTooLargeToReadGetsNoAnswer) {
  testing::FakeApp fake;
  const std::string key = fake.app->invoke_key;
  testing::FakeWindow& window = fake.open_window("main");
  InvokePost post;
  post.head = key;
  post.length = 100;
  post.read = []() -> std::optional<std::string> { return std::nullopt; };
  window.events.invoke_message(std::move(post), "app://localhost/index.html");
  EXPECT_TRUE(testing::deliveries(window).empty());
}

}  // namespace
}  // namespace platform
