// SPDX-License-Identifier: MIT
// Commands called as a page calls them: a keyed post on a fake window goes
// through the real intake, gate and handler, and the answer is read back
// from what the host delivered to the page. No test framework here, so the
// fuzzers use it too.
#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_backend.h"
#include "platform/commands.h"
#include "platform/permissions.h"

namespace platform::testing {

// Grants every command on the invoke channel to local pages of every window.
PagePermissionTable full_grant();

// Runs `key` ("group|command") from the document `page_token` of `window`'s
// page at its start URL. An answer queued for its length is fetched piece by
// piece, as the page script does; a post the host drops fails with "no answer".
CommandResult call_as_page(FakeWindow& window, std::string_view invoke_key, std::string_view key,
                           const nlohmann::json& payload, std::string_view page_token);

// What the host handed to pages of `window` through evaluate_script: for
// each answer or callback, {"page", "callback", "answer"}. Other scripts are
// left out.
std::vector<nlohmann::json> deliveries(const FakeWindow& window);

}  // namespace platform::testing
