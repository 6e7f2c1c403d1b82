// SPDX-License-Identifier: MIT
#include "platform/page_dialogs.h"

#include "platform/url/url.h"
#include "platform/words.h"

namespace platform {

PrintDecision PrintGate::request(const PrintFacts& facts, Clock::time_point now) {
  const bool gesture = gesture_ && *gesture_ <= now && now - *gesture_ <= GESTURE_LIFETIME;
  const bool allowed = facts.asker == PrintAsker::User || gesture ||
                       (facts.asker == PrintAsker::TopDocument && facts.top_document_trusted);
  PrintDecision decision = PrintDecision::Show;
  if (dialog_open_) {
    decision = PrintDecision::RefuseDialogOpen;
  } else if (!allowed) {
    decision = PrintDecision::RefuseNoGesture;
  }
  if (decision != PrintDecision::Show) {
    ++refused_;
    return decision;
  }
  dialog_open_ = true;
  gesture_.reset();
  return decision;
}

std::optional<std::string> script_dialog_title(std::string_view asker_url) {
  auto parsed = url::parse(asker_url);
  if (!parsed) return std::nullopt;
  // A blob: address reports the origin of the document that made it.
  std::string origin = parsed->origin();
  if (origin == "null") return std::nullopt;
  return tr_fill("{origin} says", {{"origin", origin}});
}

ScriptDialogDecision ScriptDialogGate::request(const ScriptDialogFacts& facts,
                                               Clock::time_point now) {
  ScriptDialogDecision decision = ScriptDialogDecision::Show;
  if (!facts.asker_url) {
    decision = ScriptDialogDecision::RefuseUnknownAsker;
  } else if (!facts.asker_trusted) {
    decision = ScriptDialogDecision::RefuseUntrusted;
  } else if (dialog_open_) {
    decision = ScriptDialogDecision::RefuseDialogOpen;
  } else if (stopped_) {
    decision = ScriptDialogDecision::RefuseBackToBack;
  } else {
    const bool back_to_back = closed_at_ && now - *closed_at_ < BACK_TO_BACK_GAP;
    run_ = back_to_back ? run_ + 1 : 1;
    if (run_ > BACK_TO_BACK_LIMIT) {
      stopped_ = true;
      decision = ScriptDialogDecision::RefuseBackToBack;
    }
  }
  if (decision != ScriptDialogDecision::Show) {
    ++refused_;
    return decision;
  }
  dialog_open_ = true;
  return decision;
}

void ScriptDialogGate::dialog_closed(Clock::time_point now) {
  dialog_open_ = false;
  closed_at_ = now;
}

void ScriptDialogGate::document_changed() {
  stopped_ = false;
  run_ = 0;
  closed_at_.reset();
}

}  // namespace platform
