// SPDX-License-Identifier: MIT
#include "platform/question.h"

#include <utility>

#include "platform/words.h"

namespace platform {
namespace {

// Whole sentences, so that a language may order its words as it needs.
std::string wish(std::string_view origin, const std::string& capability) {
  if (capability == "notifications")
    return tr_fill("{origin} wants to show notifications", {{"origin", origin}});
  if (capability == "geolocation")
    return tr_fill("{origin} wants to know your location", {{"origin", origin}});
  if (capability == "clipboard") {
    return tr_fill("{origin} wants to paste what you copied (read the clipboard)",
                   {{"origin", origin}});
  }
  if (capability == "screen")
    return tr_fill("{origin} wants to share your screen", {{"origin", origin}});
  if (capability == "microphone")
    return tr_fill("{origin} wants to use your microphone", {{"origin", origin}});
  if (capability == "camera")
    return tr_fill("{origin} wants to use your camera", {{"origin", origin}});
  return tr_fill("{origin} wants to use your {capability}",
                 {{"origin", origin}, {"capability", capability}});
}

}  // namespace

Question hang_question(std::string_view product) {
  const std::string said = product.empty()
                               ? std::string(tr("The page is not responding"))
                               : tr_fill("{product} is not responding", {{"product", product}});
  return Question{
      .title = said,
      .text = said,
      .detail = tr("The page is busy. Wait for it to answer, or reload it: changes not yet saved "
                   "on the page are lost."),
      .tone = QuestionTone::Warning,
      .buttons = {{tr("_Reload"), Choice::Reload}, {tr("_Wait"), Choice::Wait}},
      .safe = Choice::Wait,
  };
}

Question permission_question(std::string_view origin, std::span<const std::string> capabilities) {
  std::string text = tr_fill("{origin} wants to do something", {{"origin", origin}});
  if (capabilities.size() == 2) {
    text = tr_fill("{origin} wants to use your microphone and camera", {{"origin", origin}});
  } else if (!capabilities.empty()) {
    text = wish(origin, capabilities.front());
  }
  return Question{
      .title = tr("Permission request"),
      .text = std::move(text),
      .detail = tr("Your answer is remembered for this site."),
      .tone = QuestionTone::Question,
      .buttons = {{tr("_Block"), Choice::Block}, {tr("_Allow"), Choice::Allow}},
      .safe = Choice::Block,
  };
}

Question quit_question(unsigned downloads) {
  return Question{
      .title = tr_plural("A download is running", "Downloads are running", downloads),
      .text = tr("Quit anyway?"),
      .detail = tr_plural("Quitting now stops the download, and what it has fetched is lost.",
                          "Quitting now stops the downloads, and what they have fetched is lost.",
                          downloads),
      .tone = QuestionTone::Warning,
      .buttons = {{tr("_Quit Anyway"), Choice::Quit}, {tr("_Stay"), Choice::Stay}},
      .safe = Choice::Stay,
  };
}

}  // namespace platform
