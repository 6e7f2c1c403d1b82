// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace tavora {

// Runs at the creation of every document of the main web view, before the
// page's scripts. Suppresses the engine's context menu outside text fields and
// swallows the developer-tools and view-source shortcuts. It only ever calls
// preventDefault, never stops propagation, so the page still sees every event.
inline constexpr std::string_view PAGE_GUARD_SCRIPT = R"js(
(function () {
  "use strict";
  document.addEventListener("contextmenu", function (event) {
    var target = event.target;
    if (target && (target.tagName === "INPUT" || target.tagName === "TEXTAREA" ||
                   target.isContentEditable)) {
      return;
    }
    event.preventDefault();
  }, true);
  document.addEventListener("keydown", function (event) {
    var key = event.key ? event.key.toLowerCase() : "";
    var ctrl = event.ctrlKey || event.metaKey;
    if (event.key === "F12") {
      event.preventDefault();
      return;
    }
    if (ctrl && event.shiftKey && (key === "i" || key === "j" || key === "c")) {
      event.preventDefault();
      return;
    }
    if (ctrl && key === "u") {
      event.preventDefault();
    }
  }, true);
})();
)js";

}  // namespace tavora
