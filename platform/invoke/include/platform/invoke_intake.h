// SPDX-License-Identifier: MIT
// What the host checks of a post on the invoke channel before it reads any of
// it. The engine hands over posts from every frame of a web view, and only
// the top-level document's channel script knows the invoke key, which it puts
// in front of each message (see invoke_channel.h). So a post is read (copied,
// converted and parsed) only when its first INVOKE_KEY_LENGTH characters are
// the key, compared in constant time, and it fits its web view's budget;
// anything else costs the host a comparison of that fixed length. Both
// backends route their posts through here, by way of WebViewEvents.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "platform/invoke_channel.h"
#include "platform/invoke_key.h"

namespace platform {

// What a web view's key-holding document may post per second, and at once.
// Four messages of the largest size: the workbench's largest calls (a file's
// contents) come one at a time, so this never holds it back, while a page
// that floods the channel gets at most about four largest messages' worth
// of parsing per second on the host's main thread.
inline constexpr std::size_t INVOKE_BUDGET_BYTES = 4 * MAX_INVOKE_MESSAGE_BYTES;

enum class Intake {
  Read,        // read the post and hand its message to the channel
  TooLarge,    // longer than a key and the largest message
  NoKey,       // does not start with the invoke key (a frame, or a forged post)
  OverBudget,  // keyed, but its web view posted too much just before
};

// Why a post was left unread, for a diagnostic; names no key.
std::string_view intake_reason(Intake intake);

// The budget of one web view: INVOKE_BUDGET_BYTES per second, never more than
// INVOKE_BUDGET_BYTES at once. Posts without the key are never charged, so a
// frame cannot use up the budget of its top-level document.
class InvokeBudget {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes `bytes` when the budget holds them at `now`; otherwise takes nothing.
  bool take(std::size_t bytes, Clock::time_point now);

 private:
  std::uint64_t available_ = INVOKE_BUDGET_BYTES;
  std::optional<Clock::time_point> refilled_;
};

// Decides a post from its first characters only. `head` holds its first
// INVOKE_KEY_LENGTH characters in UTF-8 (all of it when shorter); `length` is
// its length as the engine counts it, in UTF-16 units, each of which takes at
// least one byte in UTF-8.
Intake admit_invoke_post(std::string_view head, std::size_t length, std::string_view invoke_key,
                         InvokeBudget& budget, InvokeBudget::Clock::time_point now);

// The message of a post that was read: what follows the key. NoKey when the
// post does not start with the key; TooLarge when the message is over
// MAX_INVOKE_MESSAGE_BYTES (the engine's length counted UTF-16 units, and
// UTF-8 may take three bytes for one). The one check of the message's size.
std::expected<std::string_view, Intake> invoke_post_message(std::string_view post,
                                                            std::string_view invoke_key);

}  // namespace platform
