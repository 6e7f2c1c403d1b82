// SPDX-License-Identifier: MIT
// The internal channel-data group: hands a page the pieces of an answer too
// long for one delivery (see invoke_channel.h).
#include "command_host.h"

namespace platform {
namespace {

CommandResult fetch(CommandCall& call) {
  auto id = args::unsigned_integer(call.payload, "id");
  if (!id) return std::unexpected(id.error());
  return call.state.channel_data.fetch(call.webview_label, call.page_token, *id);
}

constexpr CommandEntry COMMANDS[] = {
    {CHANNEL_DATA_COMMAND, false, fetch},
};

}  // namespace

const CommandGroup CHANNEL_DATA_GROUP_TABLE{CHANNEL_DATA_GROUP, COMMANDS};

}  // namespace platform
