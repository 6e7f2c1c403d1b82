// SPDX-License-Identifier: MIT
#include "platform/invoke_intake.h"

#include <algorithm>

#include "platform/invoke_gate.h"

namespace platform {

std::string_view intake_reason(Intake intake) {
  switch (intake) {
    case Intake::Read:
      return "an invoke message";
    case Intake::TooLarge:
      return "an invoke message over the size limit";
    case Intake::NoKey:
      return "an invoke message without the invoke key";
    case Intake::OverBudget:
      return "an invoke message over the web view's budget";
  }
  return "an invoke message";
}

bool InvokeBudget::take(std::size_t bytes, Clock::time_point now) {
  if (refilled_ && now > *refilled_) {
    const auto elapsed = now - *refilled_;
    if (elapsed >= std::chrono::seconds(1)) {
      available_ = INVOKE_BUDGET_BYTES;
    } else {
      const auto nanoseconds = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
      available_ = std::min<std::uint64_t>(
          INVOKE_BUDGET_BYTES, available_ + nanoseconds * INVOKE_BUDGET_BYTES / 1'000'000'000);
    }
  }
  if (!refilled_ || now > *refilled_) refilled_ = now;
  if (bytes > available_) return false;
  available_ -= bytes;
  return true;
}

Intake admit_invoke_post(std::string_view head, std::size_t length, std::string_view invoke_key,
                         InvokeBudget& budget, InvokeBudget::Clock::time_point now) {
  if (length > INVOKE_KEY_LENGTH + MAX_INVOKE_MESSAGE_BYTES) return Intake::TooLarge;
  if (length < invoke_key.size() ||
      !invoke_keys_equal(head.substr(0, invoke_key.size()), invoke_key)) {
    return Intake::NoKey;
  }
  if (!budget.take(length, now)) return Intake::OverBudget;
  return Intake::Read;
}

std::expected<std::string_view, Intake> invoke_post_message(std::string_view post,
                                                            std::string_view invoke_key) {
  if (post.size() < invoke_key.size() ||
      !invoke_keys_equal(post.substr(0, invoke_key.size()), invoke_key)) {
    return std::unexpected(Intake::NoKey);
  }
  const std::string_view message = post.substr(invoke_key.size());
  if (message.size() > MAX_INVOKE_MESSAGE_BYTES) return std::unexpected(Intake::TooLarge);
  return message;
}

}  // namespace platform
