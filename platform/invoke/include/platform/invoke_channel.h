// SPDX-License-Identifier: MIT
// The invoke channel: how pages call host commands and receive answers.
//
// Page side. The platform adds its own script to the main frame of every web
// view, before any other initialization script. It adds no global variable:
// it defines two non-enumerable, non-writable, non-configurable properties of
// `window`, one keyed by the registered symbol Symbol.for("platform.ipc") for
// pages, one by the string "platform.ipc" (no identifier, so never a variable
// name) for the host, holding the same frozen object:
//
//   const ipc = window[Symbol.for("platform.ipc")];
//   ipc.invoke("plugin:window|title", {})   -> Promise of the value, or
//                                              rejected with an Error whose
//                                              message is the host's text
//   ipc.callback(fn) -> id                   a page function the host may
//                                              call later (events, menu items)
//   ipc.forget(id)                           drops such a function
//
// Text that is not well-formed Unicode (a lone surrogate) fails the call in
// the page, since the host reads UTF-8 only.
//
// The script keeps the per-run invoke key and a random per-document page
// token in its closure and captures every built-in it uses before page scripts
// run, so later changes by the page neither see the key nor reroute messages.
// Subframes get no script: the host takes the sender's URL from the engine's
// top-level document, so only that document may hold the key.
//
// Page to host, one post per message: the INVOKE_KEY_LENGTH characters of the
// invoke key, then the message, one JSON object (at most
// MAX_INVOKE_MESSAGE_BYTES of UTF-8):
//   <invoke key>{"cmd": "plugin:window|title", "callback": 7,
//                "key": "<invoke key>", "page": "<page token>", "payload": {...}}
// "cmd" is the command key, "callback" an integer in [0, 2^53), "page" 16
// lower-case hexadecimal digits, "payload" an object (absent means {}). No
// other field is allowed. The key in front lets the host leave a post from
// anyone else unread (invoke_intake.h); the one inside is what the gate checks.
//
// Host to page, a script run in the sender's main frame that calls
//   window["platform.ipc"].deliver(page_token, callback, answer)
// with one of these answers:
//   {"ok": true, "value": V}
//   {"ok": false, "error": "text"}
//   {"ok": true, "queued": N}   V's JSON text is longer than
//                               CHANNEL_DATA_CHUNK_BYTES; the page fetches it
//                               in pieces with "plugin:channel-data|fetch"
//                               {"id": N}, each answered {"data": "...",
//                               "more": bool}
// A delivery whose page token is not the current document's is ignored, so
// nothing addressed to one document reaches the next one in the same view:
// the lookup uses no built-in that the next document could have replaced.
//
// What the host does with a post, in order: one that does not start with the
// key, or is over the size limit or its web view's budget, is discarded
// unread. A message that is too large, not a JSON object, or lacks a usable
// "callback" is discarded. A wrong invoke key
// is discarded without an answer. Any other fault of form fails the call.
// Then the invoke gate decides (permission table, registered groups).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/app_local.h"
#include "platform/invoke_gate.h"
#include "platform/permissions.h"
#include "platform/result.h"

namespace platform {

inline constexpr std::size_t MAX_INVOKE_MESSAGE_BYTES = 8 * 1024 * 1024;
inline constexpr int MAX_PAYLOAD_DEPTH = 64;
inline constexpr std::size_t PAGE_TOKEN_LENGTH = 16;
inline constexpr std::size_t CHANNEL_DATA_CHUNK_BYTES = 256 * 1024;

// A message as the page sent it.
struct DecodedInvoke {
  std::uint64_t callback = 0;
  std::string invoke_key;
  std::string page_token;
  std::string command_key;
  nlohmann::json payload = nlohmann::json::object();
  // Set when the message is faulty but can still be answered; the fault is
  // reported only once the invoke key has been checked.
  std::optional<std::string> malformed;
};

// Nothing when the body cannot be answered (not a JSON object, no usable
// callback id). Its size was bounded by the intake (invoke_intake.h).
std::optional<DecodedInvoke> decode_invoke(std::string_view body);

// The answer object of a finished call, as JSON text (ASCII only).
std::string encode_answer(const Result<nlohmann::json>& outcome);

// The script that hands `answer_json` to the page's callback.
std::string delivery_script(std::string_view page_token, std::uint64_t callback,
                            std::string_view answer_json);

// The page-side script. `transport` is a script expression, supplied by the
// backend and evaluated once at document start, whose value is a function
// that posts one string to the host.
std::string channel_script(std::string_view invoke_key, std::string_view transport);

// Who sent a message, as the engine reports it.
struct InvokeSender {
  std::string_view window_label;
  std::string_view webview_label;
  std::string_view page_url;
};

// Drop the message: no answer at all.
struct Dropped {
  std::string_view reason;  // for a diagnostic; names no key
};
// Answer the page right away.
struct Answer {
  std::uint64_t callback = 0;
  std::string page_token;
  Result<nlohmann::json> outcome;
};
// Run the command's handler, then answer.
struct Call {
  DecodedInvoke message;
  Dispatch target;
};
using ChannelStep = std::variant<Dropped, Answer, Call>;

// The host end of the channel: decodes messages (the JSON object, without the
// key in front) and runs the gate against the permission table, which it
// keeps behind its own lock.
class InvokeChannel {
 public:
  InvokeChannel(std::string invoke_key, PagePermissionTable table, const AppLocalOrigin& origin);

  const std::string& invoke_key() const { return invoke_key_; }

  ChannelStep receive(std::string_view body, const InvokeSender& sender,
                      std::span<const CommandGroup> groups) const;

 private:
  std::string invoke_key_;
  const AppLocalOrigin& origin_;
  mutable std::mutex table_mutex_;
  PagePermissionTable table_;  // guarded by table_mutex_
};

// Answers too long for one delivery, kept per web view and document until the
// page has fetched them.
class ChannelData {
 public:
  // The answer object to deliver for `outcome`. A value whose JSON text is
  // longer than CHANNEL_DATA_CHUNK_BYTES is kept for `webview`'s document
  // `page_token` and answered as "queued".
  std::string answer(std::string_view webview, std::string_view page_token,
                     const Result<nlohmann::json>& outcome);
  // The next piece of entry `id`; only the document that it was kept for may
  // fetch it. The entry goes once its last piece is handed out.
  Result<nlohmann::json> fetch(std::string_view webview, std::string_view page_token,
                               std::uint64_t id);
  // Drops everything kept for `webview`.
  void forget(std::string_view webview);

 private:
  struct Entry {
    std::string webview;
    std::string page_token;
    std::string text;
    std::size_t offset = 0;
  };
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Entry> entries_;
};

}  // namespace platform
