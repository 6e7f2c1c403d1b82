// SPDX-License-Identifier: MIT
#include "platform/question.h"

namespace platform {
namespace {

std::string wish(const std::string& capability) {
  if (capability == "notifications") return "show notifications";
  if (capability == "geolocation") return "know your location";
  if (capability == "clipboard") return "paste what you copied (read the clipboard)";
  if (capability == "screen") return "share your screen";
  return "use your " + capability;
}

}  // namespace

Question hang_question(std::string_view product) {
  const std::string name = product.empty() ? std::string("The page") : std::string(product);
  return Question{
      .title = name + " is not responding",
      .text = name + " is not responding",
      .detail =
          "The page is busy. Wait for it to answer, or reload it: changes not yet saved on "
          "the page are lost.",
      .tone = QuestionTone::Warning,
      .buttons = {{"_Reload", Choice::Reload}, {"_Wait", Choice::Wait}},
      .safe = Choice::Wait,
  };
}

Question permission_question(std::string_view origin, std::span<const std::string> capabilities) {
  std::string what = "do something";
  if (capabilities.size() == 2) {
    what = "use your microphone and camera";
  } else if (!capabilities.empty()) {
    what = wish(capabilities.front());
  }
  return Question{
      .title = "Permission request",
      .text = std::string(origin) + " wants to " + what,
      .detail = "Your answer is remembered for this site.",
      .tone = QuestionTone::Question,
      .buttons = {{"_Block", Choice::Block}, {"_Allow", Choice::Allow}},
      .safe = Choice::Block,
  };
}

}  // namespace platform
