// SPDX-License-Identifier: MIT
#include "platform/invoke_channel.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/commands.h"

namespace platform {
namespace {

using nlohmann::json;

// Checks the path an invoke message takes from raw text to script: `decode_invoke` splits it into
// fields, `InvokeChannel::receive` turns it into a dropped message, an `Answer` or a `Call`, and
// `ChannelData` and the script encoders shape what goes back to the page. `message` and `nested`
// build the input, starting from a valid body that carries `KEY` and `PAGE`, so a case differs
// from a working call only in what it names. The channel tests share the one granted window and
// the small command registry defined between them.
constexpr std::string_view KEY = "0123456789abcdefghij";
constexpr std::string_view PAGE = "00ff00ff00ff00ff";

// Starts from a complete, valid body and lays `fields` over it. A null value removes the field
// instead of sending a JSON null, so a case cannot use this helper to send a literal null.
// `message({})` changes nothing.
std::string message(json fields) {
  json body{{"cmd", "plugin:window|title"},
            {"callback", 7},
            {"key", KEY},
            {"page", PAGE},
            {"payload", json::object()}};
  for (auto& [name, value] : fields.items()) {
    if (value.is_null()) {
      body.erase(name);
    } else {
      body[name] = value;
    }
  }
  // `dump` throws on strings that are not UTF-8, which is why the case with a \xff byte is written
  // out as raw text.
  return body.dump();
}

std::string nested(int depth) {
  // The arrays sit inside the payload object, which sits inside the message object, so the whole
  // text is `depth + 2` levels deep: `nested(62)` makes 64 levels. Writing it as text lets a case
  // ask for 100000 levels without building or dumping such a tree here.
  return R"({"cmd":"x","callback":1,"key":"k","page":"00ff00ff00ff00ff","payload":{"a":)" +
         std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']') + "}}";
}

// An empty result means there is no usable callback or page token to address a reply to, or no
// readable object at all. Once both are usable, other faults are kept in `malformed` so that the
// page can be told.
TEST(DecodeInvoke, DiscardsWhatCannotBeAnsweredAndReportsOtherFaultsAfterwards) {
  struct Case {
    std::string name;
    std::string body;
    bool answerable;
    std::string_view fault;  // empty: well formed
  };
  // The callback must be a non-negative integer below 2^53, where JavaScript numbers stop holding
  // every integer exactly. The page token must be lower-case hex of full length. A missing key
  // still decodes, because comparing keys is left to the channel.
  const Case cases[] = {
      {"well formed", message({}), true, ""},
      {"payload left out", message({{"payload", nullptr}}), true, ""},
      {"key left out", message({{"key", nullptr}}), true, ""},  // the key check drops it
      {"not JSON", "plugin:window|title", false, ""},
      {"JSON but not an object", R"(["plugin:window|title", 7])", false, ""},
      {"trailing garbage", message({}) + "x", false, ""},
      {"not UTF-8", "{\"cmd\":\"\xff\",\"callback\":1,\"page\":\"00ff00ff00ff00ff\"}", false, ""},
      {"no callback", message({{"callback", nullptr}}), false, ""},
      {"negative callback", message({{"callback", -1}}), false, ""},
      {"fractional callback", message({{"callback", 1.5}}), false, ""},
      {"callback as text", message({{"callback", "7"}}), false, ""},
      {"callback beyond 2^53", message({{"callback", std::uint64_t{1} << 53}}), false, ""},
      {"no page token", message({{"page", nullptr}}), false, ""},
      {"page token in capitals", message({{"page", "00FF00FF00FF00FF"}}), false, ""},
      {"short page token", message({{"page", "00ff"}}), false, ""},
      {"script in the page token", message({{"page", "\");alert(1);(\""}}), false, ""},
      {"command not text", message({{"cmd", 5}}), true, "`cmd` must be a string"},
      {"no command", message({{"cmd", nullptr}}), true, "`cmd` must be a string"},
      {"payload not an object", message({{"payload", json::array()}}), true,
       "`payload` must be an object"},
      {"unknown field", message({{"extra", true}}), true, "unknown field `extra`"},
      {"nested within the limit", nested(MAX_PAYLOAD_DEPTH - 2), true, ""},
      {"nested beyond the limit", nested(MAX_PAYLOAD_DEPTH), true, "nested deeper than 64"},
      {"nested far beyond the limit", nested(100000), true, "nested deeper than 64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_invoke(c.body);
    // This has to be an ASSERT: the lines below dereference `decoded` whenever the case is
    // answerable.
    ASSERT_EQ(decoded.has_value(), c.answerable);
    if (!decoded) continue;
    if (c.fault.empty()) {
      EXPECT_FALSE(decoded->malformed) << *decoded->malformed;
    } else {
      ASSERT_TRUE(decoded->malformed);
      // Looks for a substring, so the decoder may put more words around the fault.
      EXPECT_NE(decoded->malformed->find(c.fault), std::string::npos) << *decoded->malformed;
    }
  }
}

TEST(DecodeInvoke, KeepsTheFieldsOfAWellFormedMessage) {
  auto decoded = decode_invoke(message({{"payload", {{"label", "other"}}}, {"callback", 42}}));
  ASSERT_TRUE(decoded);
  // 42 replaces the default callback 7, so a decoder that returned a fixed or default number would
  // fail.
  EXPECT_EQ(decoded->callback, 42U);
  EXPECT_EQ(decoded->invoke_key, KEY);
  EXPECT_EQ(decoded->page_token, PAGE);
  EXPECT_EQ(decoded->command_key, "plugin:window|title");
  EXPECT_EQ(decoded->payload, json({{"label", "other"}}));
}

// The shell's grant, reduced to two keys: local pages in "main" only.
PagePermissionTable grant() {
  PagePermissionTable table;
  // The tray key is granted although `GROUPS` below has no tray group. That lets a call pass the
  // permission check and fail at the lookup, which gives a different message.
  for (std::string_view key : {"plugin:window|title", "plugin:tray|new"}) {
    table.allowed[std::string(key)] = {{EntryOrigin::local(), {"main"}, {}, std::nullopt}};
  }
  return table;
}

CommandResult title(CommandCall&) { return json("title"); }
constexpr CommandEntry WINDOW_COMMANDS[] = {{"title", true, title}};
constexpr CommandGroup GROUPS[] = {{"window", WINDOW_COMMANDS}};

// Each refusal has its own text or is silent, so a message with two faults shows which check ran
// first.
TEST(InvokeChannel, ChecksTheKeyBeforeAnythingElseThenTheFormThenTheGate) {
  const InvokeChannel channel(std::string(KEY), grant(), LINUX_APP_LOCAL_ORIGIN);
  const InvokeSender local_main{"main", "main", "app://localhost/index.html"};
  const InvokeSender local_other{"other", "other", "app://localhost/index.html"};
  const InvokeSender remote_main{"main", "main", "https://tavora.ai/"};
  // An empty URL is not the app-local origin, so a window with no document yet gets the same
  // refusal as a remote page.
  const InvokeSender not_yet_loaded{"main", "main", ""};

  // Folds a step into one word or an error text. Each answer must also carry the page token and
  // callback 7 of the message that caused it, whatever the outcome.
  auto error_of = [&](const std::string& body, const InvokeSender& sender) -> std::string {
    ChannelStep step = channel.receive(body, sender, GROUPS);
    if (auto* answer = std::get_if<Answer>(&step)) {
      EXPECT_EQ(answer->page_token, PAGE);
      EXPECT_EQ(answer->callback, 7U);
      return answer->outcome ? "answered" : answer->outcome.error().description;
    }
    // A permitted command comes back as a `Call`, not as an answer holding the value of `title`.
    if (std::holds_alternative<Call>(step)) return "dispatched";
    return "dropped";
  };

  EXPECT_EQ(error_of(message({}), local_main), "dispatched");
  // Whatever the command, from any page.
  for (std::string_view key : {"", "0123456789abcdefghi", "0123456789abcdefghijk",
                               "0123456789abcdefghiJ", "x123456789abcdefghij"}) {
    // Five wrong keys (empty, one short, one long, last and first character changed) times three
    // commands times two senders give 30 messages. None may get even an error back, including
    // those for the channel data command.
    for (std::string_view command : {std::string_view("plugin:window|title"),
                                     std::string_view("greet"), CHANNEL_DATA_COMMAND_KEY}) {
      for (const InvokeSender& sender : {local_main, remote_main}) {
        EXPECT_EQ(error_of(message({{"key", key}, {"cmd", command}}), sender), "dropped")
            << key << " " << command;
      }
    }
  }
  EXPECT_EQ(error_of(message({{"key", nullptr}}), local_main), "dropped");
  // With a wrong key the unknown field goes unreported; the next check sends the same field with
  // the right key and gets the fault.
  EXPECT_EQ(error_of(message({{"key", "x"}, {"extra", 1}}), local_main), "dropped");
  EXPECT_EQ(error_of(message({{"extra", 1}}), local_main),
            "invalid invoke message: unknown field `extra`");
  EXPECT_EQ(error_of(message({}), local_other), "Command plugin:window|title not allowed by ACL");
  EXPECT_EQ(error_of(message({}), remote_main), "Command plugin:window|title not allowed by ACL");
  EXPECT_EQ(error_of(message({}), not_yet_loaded),
            "Command plugin:window|title not allowed by ACL");
  EXPECT_EQ(error_of(message({{"cmd", "plugin:tray|new"}}), local_main), "plugin tray not found");
  // A name without the `plugin:` prefix skips the permission table here, so even a remote page is
  // told "not found" and not "not allowed".
  EXPECT_EQ(error_of(message({{"cmd", "greet"}}), remote_main), "Command greet not found");
}

TEST(ChannelData, AnswersLongValuesInPiecesOnlyToTheDocumentTheyWereKeptFor) {
  ChannelData data;
  EXPECT_EQ(json::parse(data.answer("main", PAGE, json("short"))),
            json({{"ok", true}, {"value", "short"}}));
  EXPECT_EQ(json::parse(data.answer("main", PAGE, fail("no"))),
            json({{"ok", false}, {"error", "no"}}));

  // The numbers 0 to 199999 dump to 1,288,891 bytes: 1,088,890 digits, 199,999 commas and two
  // brackets. That is long enough to be queued instead of answered inline.
  json long_value = json::array();
  for (int i = 0; i < 200000; ++i) long_value.push_back(i);
  const json queued = json::parse(data.answer("main", PAGE, long_value));
  ASSERT_TRUE(queued.contains("queued"));
  const std::uint64_t id = queued["queued"];

  // A fetch must match both the window label and the page token. These two refusals must not use
  // up the value either, since the loop below still reads it from the start.
  EXPECT_FALSE(data.fetch("other", PAGE, id));
  EXPECT_FALSE(data.fetch("main", "ffffffffffffffff", id));
  std::string text;
  // Runs at least once and stops at the piece whose `more` is false. The ASSERT inside also ends
  // the loop if a fetch fails.
  for (bool more = true; more;) {
    auto piece = data.fetch("main", PAGE, id);
    ASSERT_TRUE(piece) << piece.error().description;
    EXPECT_LE((*piece)["data"].get_ref<const std::string&>().size(), CHANNEL_DATA_CHUNK_BYTES);
    // A piece is a slice of the JSON text and need not parse alone, so the pieces are joined in
    // order before parsing.
    text += (*piece)["data"].get<std::string>();
    more = (*piece)["more"];
  }
  EXPECT_EQ(json::parse(text), long_value);
  EXPECT_FALSE(data.fetch("main", PAGE, id)) << "handed out once";

  const json again = json::parse(data.answer("main", PAGE, long_value));
  // Forgetting a window drops what was queued for it, even though the label, token and id would
  // otherwise match.
  data.forget("main");
  EXPECT_FALSE(data.fetch("main", PAGE, again["queued"]));
}

TEST(Answers, AreAsciiScriptsEvenForTextThatIsNotUtf8) {
  const std::string answer = encode_answer(fail("bad \xff name \u2028 end"));
  // Bytes from 0x80 up fail this on either kind of `char`: as negative values they are below 0x20,
  // as unsigned ones above 0x7e. Line breaks fail as well.
  EXPECT_TRUE(std::ranges::all_of(answer, [](char c) { return c >= 0x20 && c < 0x7f; })) << answer;
  // The answer is spliced in as an object literal, not as a quoted string, and the `if(c)` makes
  // the script do nothing in a page that lacks the receiving object.
  EXPECT_EQ(
      delivery_script(PAGE, 9, R"({"ok":true,"value":1})"),
      R"((function(c){if(c)c.deliver("00ff00ff00ff00ff",9,{"ok":true,"value":1});})(window["platform.ipc"]);)");
}

}  // namespace
}  // namespace platform
