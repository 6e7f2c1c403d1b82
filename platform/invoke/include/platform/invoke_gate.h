// SPDX-License-Identifier: MIT
// The decision taken for each invoke message a page sends to the host.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/commands.h"
#include "platform/permissions.h"

namespace platform {

// The platform's internal group that hands queued channel data to a page;
// its command is exempt from the permission check.
inline constexpr std::string_view CHANNEL_DATA_GROUP = "channel-data";
inline constexpr std::string_view CHANNEL_DATA_COMMAND = "fetch";
inline constexpr std::string_view CHANNEL_DATA_COMMAND_KEY = "plugin:channel-data|fetch";

// A message whose invoke key the channel has already checked.
struct InvokeMessage {
  std::string_view command_key;
  std::string_view window_label;
  std::string_view webview_label;
  PageOrigin page_origin;
};

// Answer the page's call as failed with `message`.
struct Refuse {
  std::string message;
  friend bool operator==(const Refuse&, const Refuse&) = default;
};
// Hand the call to `handler`, the command's entry in the tables of `groups`.
struct Dispatch {
  std::string group;
  std::string command;
  CommandHandler handler = nullptr;
  friend bool operator==(const Dispatch&, const Dispatch&) = default;
};
using GateOutcome = std::variant<Refuse, Dispatch>;

// In order: the permission table for "plugin:" commands, then the group
// tables (a group registers when it handles any command) and their handlers.
GateOutcome gate_invoke(const InvokeMessage& message, const PagePermissionTable& table,
                        std::span<const CommandGroup> groups);

// Equality whose running time depends only on `expected`'s length.
bool invoke_keys_equal(std::string_view given, std::string_view expected);

}  // namespace platform
