// SPDX-License-Identifier: MIT
#include "platform/load_policy.h"

#include "platform/url/url.h"
#include "platform/web_policy.h"

namespace platform {
namespace {

LoadFrame known_frame(const LoadFacts& facts) {
  if (facts.frame != LoadFrame::Unknown) return facts.frame;
  if (!facts.has_document) return LoadFrame::Main;
  if (facts.redirect && facts.fetch_dest && url::ascii_iequals(*facts.fetch_dest, "document")) {
    return LoadFrame::Main;
  }
  return LoadFrame::Unknown;
}

}  // namespace

LoadDecision decide_load(const LoadFacts& facts, const AppLocalOrigin& local) {
  switch (known_frame(facts)) {
    case LoadFrame::Main:
      return facts.target_allowed ? LoadDecision::Load : LoadDecision::Refuse;
    case LoadFrame::Sub:
      return frame_may_load(facts.target, local) ? LoadDecision::Load : LoadDecision::Refuse;
    case LoadFrame::Unknown:
      if (facts.target_allowed) return LoadDecision::Load;
      if (facts.decided_again_at_response && frame_may_load(facts.target, local)) {
        return LoadDecision::AtResponse;
      }
      return LoadDecision::Refuse;
  }
  return LoadDecision::Refuse;
}

}  // namespace platform
