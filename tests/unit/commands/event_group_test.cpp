// SPDX-License-Identifier: MIT
// The event group on the fake backend: which pages an emitted event reaches,
// through evaluate_script on their web views, and which it does not.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/invoke_channel.h"
#include "support/fake_app.h"

namespace platform {
namespace {

using testing::deliveries;
using testing::FakeApp;
using testing::FakeWindow;

class EventGroup : public ::testing::Test {
 protected:
  std::uint64_t listen(std::string_view event, std::uint64_t handler, std::string_view webview) {
    return app.ok("event|listen", {{"event", event}, {"handler", handler}}, webview)
        .get<std::uint64_t>();
  }

  // What each web view heard since the last look, as [callback, listener id, payload].
  std::vector<json> heard(FakeWindow& window) {
    std::vector<json> list;
    for (const json& delivery : deliveries(window)) {
      EXPECT_EQ(delivery["page"], std::string(FakeApp::PAGE));
      const json& value = delivery["answer"]["value"];
      list.push_back({delivery["callback"], value["event"], value["id"], value["payload"]});
    }
    window.scripts.clear();
    return list;
  }

  FakeApp app;
  FakeWindow& main = app.open_window("main");
  FakeWindow& other = app.open_window("other");
};

TEST_F(EventGroup, EmitReachesEveryListenerOfThatEventInItsOwnWebview) {
  const std::uint64_t in_main = listen("ping", 1, "main");
  const std::uint64_t in_other = listen("ping", 2, "other");
  listen("pong", 3, "other");

  EXPECT_EQ(app.ok("event|emit", {{"event", "ping"}, {"payload", {{"n", 1}}}}), nullptr);
  EXPECT_EQ(heard(main), (std::vector<json>{{1, "ping", in_main, {{"n", 1}}}}));
  EXPECT_EQ(heard(other), (std::vector<json>{{2, "ping", in_other, {{"n", 1}}}}));

  app.ok("event|emit", {{"event", "pong"}}, "other");
  EXPECT_EQ(heard(main), std::vector<json>{});
  EXPECT_EQ(heard(other).at(0).at(3), nullptr);  // no payload
  app.ok("event|emit", {{"event", "Ping"}});
  EXPECT_TRUE(heard(main).empty() && heard(other).empty());
}

TEST_F(EventGroup, EmitToReachesOnlyTheTargetsListeners) {
  listen("ping", 1, "main");
  listen("ping", 2, "other");
  struct Case {
    json target;
    std::size_t to_main, to_other;
  };
  const Case cases[] = {
      {{{"kind", "any"}}, 1, 1},
      {{{"kind", "window"}, {"label", "other"}}, 0, 1},
      {{{"kind", "webview"}, {"label", "main"}}, 1, 0},
      {{{"kind", "webview"}, {"label", "nobody"}}, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app.ok("event|emit_to", {{"event", "ping"}, {"target", c.target}, {"payload", 5}}),
              nullptr);
    EXPECT_EQ(heard(main).size(), c.to_main) << c.target.dump();
    EXPECT_EQ(heard(other).size(), c.to_other) << c.target.dump();
  }
}

TEST_F(EventGroup, ListenersEndWithUnlistenOrWithTheirDocument) {
  const std::uint64_t first = listen("ping", 1, "main");
  listen("ping", 2, "other");
  const std::string not_found = "no listener " + std::to_string(first) + " for event `ping`";
  // Only the web view that listens can stop listening.
  EXPECT_EQ(app.error("event|unlisten", {{"event", "ping"}, {"id", first}}, "other"), not_found);
  EXPECT_EQ(app.error("event|unlisten", {{"event", "pong"}, {"id", first}}),
            "no listener " + std::to_string(first) + " for event `pong`");
  EXPECT_EQ(app.ok("event|unlisten", {{"event", "ping"}, {"id", first}}), nullptr);
  EXPECT_EQ(app.error("event|unlisten", {{"event", "ping"}, {"id", first}}), not_found);
  app.ok("event|emit", {{"event", "ping"}});
  EXPECT_TRUE(heard(main).empty());
  EXPECT_EQ(heard(other).size(), 1U);

  // A new document in a web view starts without the listeners of the one before,
  // whether the engine reports it or its first call shows it.
  listen("ping", 1, "main");
  main.events.document_changed();
  listen("ping", 1, "other");
  ASSERT_TRUE(app.call("event|emit", {{"event", "ping"}}, "other", "fedcba9876543210"));
  EXPECT_TRUE(heard(main).empty());
  EXPECT_TRUE(heard(other).empty());
}

// An event too long for one delivery is queued for its listener's page, which
// fetches it in pieces; no other page can.
TEST_F(EventGroup, LongEventsAreQueuedForTheListenersPage) {
  const std::uint64_t id = listen("big", 1, "other");
  listen("big", 2, "main");
  const std::string payload(CHANNEL_DATA_CHUNK_BYTES + 10, 'x');
  app.ok("event|emit", {{"event", "big"}, {"payload", payload}});
  const auto to_other = deliveries(other);
  const auto to_main = deliveries(main);
  ASSERT_EQ(to_other.size(), 1U);
  ASSERT_EQ(to_main.size(), 1U);
  const json queued = to_other[0]["answer"]["queued"];
  const json main_queued = to_main[0]["answer"]["queued"];
  ASSERT_TRUE(queued.is_number_unsigned()) << to_other[0].dump().substr(0, 200);
  ASSERT_NE(queued, main_queued);

  const std::string fetch = "channel-data|fetch";
  EXPECT_EQ(app.error(fetch, {{"id", queued}}, "main"), "no channel data with id " + queued.dump());
  std::string text;
  for (int piece = 0; piece < 3; ++piece) {
    const json got = app.ok(fetch, {{"id", queued}}, "other");
    text += got["data"].get<std::string>();
    if (!got["more"].get<bool>()) break;
  }
  EXPECT_EQ(json::parse(text), json({{"event", "big"}, {"id", id}, {"payload", payload}}));
  EXPECT_EQ(app.error(fetch, {{"id", queued}}, "other"),
            "no channel data with id " + queued.dump());

  // What was queued for a document goes with it.
  main.events.document_changed();
  EXPECT_EQ(app.error(fetch, {{"id", main_queued}}, "main"),
            "no channel data with id " + main_queued.dump());
}

// Drags from other programs reach only the document that listens for them,
// and only the events it listens to; nothing else shows it takes drops.
TEST_F(EventGroup, DragsReachOnlyTheDocumentThatListens) {
  EXPECT_FALSE(main.events.takes_drops());
  listen("drag", 9, "main");  // not one of the drag events
  EXPECT_FALSE(main.events.takes_drops());
  const std::uint64_t drop = listen("drag-drop", 1, "main");
  const std::uint64_t leave = listen("drag-leave", 2, "main");
  listen("drag-enter", 3, "other");
  EXPECT_TRUE(main.events.takes_drops());

  using Kind = DragEvent::Kind;
  const std::vector<std::string> paths{"/home/u/a b.txt", "/home/u/\u00e9.png"};
  main.events.drag({Kind::Enter, paths, {3, 4}});
  main.events.drag({Kind::Over, {}, {5, 6}});
  main.events.drag({Kind::Drop, paths, {7, -8}});
  main.events.drag({Kind::Leave, {}, {}});
  EXPECT_EQ(heard(main),
            (std::vector<json>{
                {1, "drag-drop", drop, {{"paths", paths}, {"position", {{"x", 7}, {"y", -8}}}}},
                {2, "drag-leave", leave, json::object()},
            }));
  EXPECT_TRUE(heard(other).empty());

  // A new document has none of its predecessor's listeners, even before the
  // engine reports it: its first call tells.
  ASSERT_TRUE(
      app.call("event|listen", {{"event", "ping"}, {"handler", 4}}, "main", "fedcba9876543210"));
  EXPECT_FALSE(main.events.takes_drops());
  main.events.drag({Kind::Drop, paths, {}});
  EXPECT_TRUE(heard(main).empty());
  EXPECT_TRUE(other.events.takes_drops());
  other.events.document_changed();
  EXPECT_FALSE(other.events.takes_drops());
}

TEST_F(EventGroup, EventNamesAndTargetsAreChecked) {
  const std::string bad_name =
      "event names are made of letters, digits, '-', '/', ':' and '_' only";
  struct Case {
    std::string_view command;
    json payload;
    std::string error;  // "ok": accepted
  };
  const json any{{"kind", "any"}};
  const Case cases[] = {
      {"event|listen", {{"event", "a-b/c:d_E9"}, {"handler", 1}}, "ok"},
      {"event|listen", {{"event", std::string(256, 'e')}, {"handler", 1}}, "ok"},
      {"event|listen", {{"event", std::string(257, 'e')}, {"handler", 1}}, bad_name},
      {"event|listen", {{"event", ""}, {"handler", 1}}, bad_name},
      {"event|listen", {{"event", "a b"}, {"handler", 1}}, bad_name},
      {"event|listen", {{"event", "caf\u00e9"}, {"handler", 1}}, bad_name},
      {"event|listen", {{"event", "a.b"}, {"handler", 1}}, bad_name},
      {"event|listen", {{"handler", 1}}, "missing argument `event`"},
      {"event|listen", {{"event", 1}, {"handler", 1}}, "argument `event` must be a string"},
      {"event|listen", {{"event", "e"}}, "missing argument `handler`"},
      {"event|listen",
       {{"event", "e"}, {"handler", "1"}},
       "argument `handler` must be a non-negative integer"},
      {"event|emit", {{"event", "a b"}}, bad_name},
      {"event|unlisten", {{"event", "e"}}, "missing argument `id`"},
      {"event|emit_to", {{"event", "e"}}, "argument `target` must be an object with a `kind`"},
      {"event|emit_to",
       {{"event", "e"}, {"target", "main"}},
       "argument `target` must be an object with a `kind`"},
      {"event|emit_to", {{"event", "e"}, {"target", json::object()}}, "missing argument `kind`"},
      {"event|emit_to",
       {{"event", "e"}, {"target", {{"kind", "window"}}}},
       "missing argument `label`"},
      {"event|emit_to",
       {{"event", "e"}, {"target", {{"kind", "app"}, {"label", "x"}}}},
       "unknown event target kind `app`"},
      {"event|emit_to", {{"event", ""}, {"target", any}}, bad_name},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app.error(c.command, c.payload), c.error) << c.command << " " << c.payload.dump();
  }
}

}  // namespace
}  // namespace platform
