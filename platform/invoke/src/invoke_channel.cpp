// SPDX-License-Identifier: MIT
#include "platform/invoke_channel.h"

#include <algorithm>
#include <utility>

namespace platform {
namespace {

using nlohmann::json;

// The property of `window` that answers are delivered through.
constexpr std::string_view DELIVERY_PROPERTY = "platform.ipc";

// Largest integer a page's number keeps exactly.
constexpr std::uint64_t MAX_CALLBACK_ID = (std::uint64_t{1} << 53) - 1;

std::string dump(const json& value) {
  // ASCII only, so that answers can be cut into pieces anywhere and sit in a
  // script; text that is not UTF-8 is replaced rather than thrown about.
  return value.dump(-1, ' ', true, json::error_handler_t::replace);
}

// The form that the page script builds: eight random bytes, each written as two digits. There a
// byte of 10 becomes 266 with the extra bit, "10a" in hexadecimal, and "0a" once the first digit
// is cut.
bool is_page_token(std::string_view text) {
  return text.size() == PAGE_TOKEN_LENGTH && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Goes by the parsed number type, so 7 is accepted while 7.0, a floating-point value, and "7" are
// not.
std::optional<std::uint64_t> callback_id(const json& value) {
  if (value.is_number_unsigned()) {
    auto id = value.get<std::uint64_t>();
    if (id <= MAX_CALLBACK_ID) return id;
  } else if (value.is_number_integer()) {
    // Parsed text gives a signed integer only when it carries a minus sign, so -1 ends here and is
    // refused.
    auto id = value.get<std::int64_t>();
    if (id >= 0 && static_cast<std::uint64_t>(id) <= MAX_CALLBACK_ID) {
      return static_cast<std::uint64_t>(id);
    }
  }
  return std::nullopt;
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// expanded again. `from` must not be empty: it would match at every position and the loop would
// not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

// The page side of the channel; @KEY@, @MAX@ and @TRANSPORT@ are filled in.
// Built-ins are captured before any page script runs, and the message is a
// null-prototype object, so a page that patches JSON, Reflect or
// Object.prototype later still never sees the key.
constexpr std::string_view CHANNEL_SCRIPT = R"js((() => {
  "use strict";
  if (window !== window.top) return;
  const KEY = "@KEY@";
  const MAX = @MAX@;
  const FETCH = "plugin:channel-data|fetch";
  const DELIVERY_NAME = "@DELIVERY@";
  let send = null;
  try { send = @TRANSPORT@; } catch (_) {}
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const apply = Reflect.apply;
  const create = Object.create;
  const PromiseCtor = Promise;
  const ErrorCtor = Error;
  const TypeErrorCtor = TypeError;
  const wellFormed = String.prototype.isWellFormed;
  const encoder = new TextEncoder();
  const encode = TextEncoder.prototype.encode;
  const bytes = crypto.getRandomValues(new Uint8Array(8));
  let page = "";
  for (let i = 0; i < bytes.length; i++) page += (bytes[i] | 256).toString(16).slice(1);

  const pending = create(null);
  let next = 1;

  // The host reads UTF-8 only: text with a lone surrogate fails here, where
  // the call can still be answered.
  const checkText = wellFormed === undefined ? undefined : (key, value) => {
    if (!apply(wellFormed, key, []) || (typeof value === "string" && !apply(wellFormed, value, []))) {
      throw new TypeErrorCtor("text that is not well-formed Unicode");
    }
    return value;
  };

  const post = (cmd, callback, payload) => {
    const message = create(null);
    message.cmd = cmd;
    message.callback = callback;
    message.key = KEY;
    message.page = page;
    message.payload = payload;
    let body;
    try { body = stringify(message, checkText); } catch (e) { return "invalid invoke payload: " + e.message; }
    if (typeof body !== "string") return "invalid invoke payload";
    if (send === null) return "the invoke channel is not available";
    if (body.length > MAX / 3 && apply(encode, encoder, [body]).length > MAX) {
      return "invoke message too large";
    }
    // The key goes in front too, so that the host can leave a post unread
    // after comparing its first characters.
    send(KEY + body);
    return "";
  };

  const collect = async (queued) => {
    let text = "";
    for (;;) {
      const part = await invoke(FETCH, { id: queued });
      text += part.data;
      if (!part.more) return parse(text);
    }
  };

  const invoke = (cmd, payload) => new PromiseCtor((resolve, reject) => {
    const id = next++;
    pending[id] = {
      once: true,
      fn: (answer) => {
        if (answer.ok !== true) reject(new ErrorCtor(answer.error));
        else if (answer.queued === undefined) resolve(answer.value);
        else collect(answer.queued).then(resolve, reject);
      },
    };
    const problem = post(cmd, id, payload === undefined ? {} : payload);
    if (problem !== "") {
      delete pending[id];
      reject(new ErrorCtor(problem));
    }
  });

  const callback = (fn) => {
    if (typeof fn !== "function") throw new TypeErrorCtor("callback must be a function");
    const id = next++;
    pending[id] = {
      once: false,
      fn: (answer) => {
        if (answer.ok !== true) return;
        if (answer.queued === undefined) fn(answer.value);
        else collect(answer.queued).then(fn, () => {});
      },
    };
    return id;
  };

  const forget = (id) => { delete pending[id]; };

  const deliver = (token, id, answer) => {
    if (token !== page) return;
    const entry = pending[id];
    if (entry === undefined) return;
    if (entry.once) delete pending[id];
    entry.fn(answer);
  };

  const ipc = Object.freeze({ invoke, callback, forget, deliver });
  Object.defineProperty(window, Symbol.for("platform.ipc"), { value: ipc });
  // The host reaches the channel by a plain name, since the page may replace
  // Symbol.for; being defined before any page script and fixed, it cannot be
  // taken over by the document that follows the caller's.
  Object.defineProperty(window, DELIVERY_NAME, { value: ipc });
})();
)js";

}  // namespace

// Faults come in two grades. Without a usable callback id and page token there is nowhere to send
// an answer, so the result is empty; later faults are noted in `malformed` and decoding goes on,
// so that the caller can check the key first.
std::optional<DecodedInvoke> decode_invoke(std::string_view body) {
  // Deep nesting is cut off while parsing, and the call then fails.
  bool too_deep = false;
  // The root object has depth 0 and the payload depth 1, so the payload may nest 64 levels
  // counting itself, and the 65th is cut.
  json::parser_callback_t limit_depth = [&too_deep](int depth, json::parse_event_t event, json&) {
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth > MAX_PAYLOAD_DEPTH) {
      too_deep = true;
      // Drops only this value. Parsing continues, so a "callback" or "page" that follows the
      // payload is still found and the call can be answered.
      return false;
    }
    return true;
  };
  // With exceptions turned off, a syntax error gives a discarded value, which the next line tests.
  json root = json::parse(body, limit_depth, false);
  if (root.is_discarded() || !root.is_object()) return std::nullopt;

  DecodedInvoke decoded;
  auto callback = root.find("callback");
  if (callback == root.end()) return std::nullopt;
  auto id = callback_id(*callback);
  if (!id) return std::nullopt;
  decoded.callback = *id;

  auto page = root.find("page");
  if (page == root.end() || !page->is_string() || !is_page_token(page->get_ref<std::string&>())) {
    return std::nullopt;  // an answer could not be addressed
  }
  decoded.page_token = page->get<std::string>();

  // A missing or non-string key is not noted as a fault. It stays empty and then fails the key
  // check in receive() like any wrong key.
  if (auto key = root.find("key"); key != root.end() && key->is_string()) {
    decoded.invoke_key = key->get<std::string>();
  }

  // Keeps the first fault only, so the order of the checks below decides which text the page gets.
  auto fault = [&decoded](std::string text) {
    if (!decoded.malformed) decoded.malformed = "invalid invoke message: " + std::move(text);
  };
  for (const auto& [name, value] : root.items()) {
    if (name != "cmd" && name != "callback" && name != "key" && name != "page" &&
        name != "payload") {
      fault("unknown field `" + name + "`");
    }
  }
  if (auto cmd = root.find("cmd"); cmd != root.end() && cmd->is_string()) {
    decoded.command_key = cmd->get<std::string>();
  } else {
    fault("`cmd` must be a string");
  }
  // An absent payload keeps the default empty object; a null one is a fault.
  if (auto payload = root.find("payload"); payload != root.end()) {
    if (payload->is_object()) {
      decoded.payload = std::move(*payload);
    } else {
      fault("`payload` must be an object");
    }
  }
  if (too_deep) {
    fault("payload nested deeper than " + std::to_string(MAX_PAYLOAD_DEPTH) + " levels");
  }
  return decoded;
}

// Small values get the same form from ChannelData::answer(), which also handles long ones; this
// function puts the whole value in the answer whatever its size.
std::string encode_answer(const Result<json>& outcome) {
  if (outcome) return dump(json{{"ok", true}, {"value", *outcome}});
  return dump(json{{"ok", false}, {"error", outcome.error().description}});
}

// For callback 7 the script reads
// (function(c){if(c)c.deliver("<token>",7,<answer>);})(window["platform.ipc"]); and does nothing
// in a document that lacks the property.
std::string delivery_script(std::string_view page_token, std::uint64_t callback,
                            std::string_view answer_json) {
  std::string script = "(function(c){if(c)c.deliver(";
  script += dump(json(page_token));
  script += ',';
  script += std::to_string(callback);
  script += ',';
  // Goes in as script source, unquoted, so it must be complete JSON text such as encode_answer()
  // or ChannelData::answer() returns.
  script += answer_json;
  script += ");})(window[";
  script += dump(json(DELIVERY_PROPERTY));
  script += "]);";
  return script;
}

std::string channel_script(std::string_view invoke_key, std::string_view transport) {
  std::string script(CHANNEL_SCRIPT);
  // The key's alphabet has no quote or backslash; dump() keeps that true anyway.
  std::string quoted_key = dump(json(invoke_key));
  // The quotes around the placeholder are replaced too, because dump() brings its own.
  replace_all(script, "\"@KEY@\"", quoted_key);
  // Gives 8388608. The script encodes a body to count its bytes only when it is longer than a
  // third of this, since one UTF-16 unit takes at most three bytes in UTF-8.
  replace_all(script, "@MAX@", std::to_string(MAX_INVOKE_MESSAGE_BYTES));
  // The same constant names the property in delivery_script(), so the two scripts cannot disagree.
  replace_all(script, "@DELIVERY@", DELIVERY_PROPERTY);
  // Filled in last, so that the earlier replacements do not touch the backend's expression.
  replace_all(script, "@TRANSPORT@", transport);
  return script;
}

// `origin` is kept by reference and must outlive the channel, while the key and the table are
// owned.
InvokeChannel::InvokeChannel(std::string invoke_key, PagePermissionTable table,
                             const AppLocalOrigin& origin)
    : invoke_key_(std::move(invoke_key)), origin_(origin), table_(std::move(table)) {}

ChannelStep InvokeChannel::receive(std::string_view body, const InvokeSender& sender,
                                   std::span<const CommandGroup> groups) const {
  std::optional<DecodedInvoke> decoded = decode_invoke(body);
  if (!decoded) return Dropped{"an invoke message that cannot be answered"};
  // Comes before the `malformed` test, so that a sender without the key gets no answer, not even
  // an error text.
  if (!invoke_keys_equal(decoded->invoke_key, invoke_key_)) {
    return Dropped{"an invoke message with a wrong invoke key"};
  }
  if (decoded->malformed) {
    return Answer{decoded->callback, decoded->page_token, fail(*decoded->malformed)};
  }

  // A URL that does not parse counts as remote with its raw text, so it can never gain the rights
  // of a local page.
  auto page_url = url::parse(sender.page_url);
  PageOrigin page_origin = page_url ? classify_origin(*page_url, origin_)
                                    : PageOrigin{OriginClass::Remote, std::string(sender.page_url)};
  // Holds views into `decoded` and `sender`, so `decoded` must stay in place until the gate has
  // returned.
  const InvokeMessage message{decoded->command_key, sender.window_label, sender.webview_label,
                              std::move(page_origin)};
  GateOutcome outcome;
  {
    // The lock covers the table lookup only. The handler is run later by the caller, outside it,
    // and `outcome` is declared before this block to survive it.
    std::lock_guard lock(table_mutex_);
    outcome = gate_invoke(message, table_, groups);
  }
  if (auto* refused = std::get_if<Refuse>(&outcome)) {
    return Answer{decoded->callback, decoded->page_token, fail(std::move(refused->message))};
  }
  // Moving `decoded` is fine now: Dispatch owns its group and command strings and holds no view
  // into the message.
  return Call{std::move(*decoded), std::move(std::get<Dispatch>(outcome))};
}

// Errors are sent whole, whatever their length; only values are queued. The entries have no lock
// here, so calls on one ChannelData must not overlap.
std::string ChannelData::answer(std::string_view webview, std::string_view page_token,
                                const Result<json>& outcome) {
  if (!outcome) return encode_answer(outcome);
  std::string value = dump(*outcome);
  // A text of 262144 bytes still goes inline and one of 262145 is queued. Joining strings here
  // avoids serialising the value a second time.
  if (value.size() <= CHANNEL_DATA_CHUNK_BYTES) return "{\"ok\":true,\"value\":" + value + "}";
  // One counter serves all web views and is not reset when entries go, so an old id does not come
  // to mean newer data.
  const std::uint64_t id = next_id_++;
  entries_.emplace(id, Entry{std::string(webview), std::string(page_token), std::move(value), 0});
  return dump(json{{"ok", true}, {"queued", id}});
}

Result<json> ChannelData::fetch(std::string_view webview, std::string_view page_token,
                                std::uint64_t id) {
  auto found = entries_.find(id);
  // An unknown id and one kept for another document get the same error, so a page cannot tell
  // whether the id exists elsewhere.
  if (found == entries_.end() || found->second.webview != webview ||
      found->second.page_token != page_token) {
    return fail("no channel data with id " + std::to_string(id));
  }
  Entry& entry = found->second;
  // A text of 600000 bytes goes out as 262144, 262144 and 75712 bytes, with `more` true, true and
  // false.
  std::string piece = entry.text.substr(entry.offset, CHANNEL_DATA_CHUNK_BYTES);
  entry.offset += piece.size();
  const bool more = entry.offset < entry.text.size();
  // `entry` refers into the map and must not be used after this; `piece` and `more` are already
  // separate copies.
  if (!more) entries_.erase(found);
  return json{{"data", std::move(piece)}, {"more", more}};
}

// Must be called when a web view's document is replaced or closed with data unfetched: fetch()
// refuses the next document's token, so nothing else would remove those entries.
void ChannelData::forget(std::string_view webview) {
  std::erase_if(entries_, [&](const auto& item) { return item.second.webview == webview; });
}

}  // namespace platform
