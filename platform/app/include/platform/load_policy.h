// SPDX-License-Identifier: MIT
// Whether a load goes ahead: one decision over the facts an engine tells of
// a navigation (its target, which frame, whether a redirect, the fetch
// destination, whether a document was shown before), the same for every
// backend. The backend asks the navigation rule for the target first (it is
// the core's, with its own diagnostics) and passes the answer in.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/app_local.h"

namespace platform {

// Which frame a load is for, as far as the engine tells.
enum class LoadFrame : std::uint8_t { Main, Sub, Unknown };

struct LoadFacts {
  std::string_view target{};
  LoadFrame frame = LoadFrame::Unknown;
  bool redirect = false;
  // The request's Sec-Fetch-Dest, where the engine tells.
  std::optional<std::string_view> fetch_dest{};
  // The web view showed a document before: until then only the main frame loads.
  bool has_document = true;
  // The navigation rule's answer for the target as a top-level load.
  bool target_allowed = false;
  // The engine asks again at the response, the frame known then, and a
  // filter keeps a refused main frame's request from leaving before that.
  bool decided_again_at_response = false;
};

enum class LoadDecision : std::uint8_t {
  Load,
  Refuse,
  // Goes on to the response, where a main frame's load of it is refused.
  AtResponse,
};

// The main frame loads what the navigation rule allows; a frame loads any
// page through a scheme the engine shows (frame_may_load). A load of an
// unknown frame is the main frame's when nothing else can navigate (no
// document yet) or when the engine says so (a redirect of a document); else
// it is allowed only as far as both answers agree, unless the response will
// tell the frames apart.
LoadDecision decide_load(const LoadFacts& facts, const AppLocalOrigin& local);

}  // namespace platform
