// SPDX-License-Identifier: MIT
// The window group on the fake backend: what each query reads from the
// window or the system, what each change asks of the window, and which
// window a call acts on.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/fake_app.h"

namespace platform {
namespace {

using testing::FakeApp;
using testing::FakeWindow;

// Drives the window commands from a page's side and checks them against the fake window's state
// and the fake system's monitors and pointer. Queries are tested by writing the state directly and
// reading it back through a command; changes are tested by sending a command and inspecting the
// state of both the target and a bystander. A call acts on the window in `label`, or on the caller
// when there is none, and the last test holds commands from three groups to that rule. Closing
// takes two steps, a request to the window and then the system's closed event, and the second one
// removes it.
class WindowGroup : public ::testing::Test {
 protected:
  FakeApp app;
  FakeWindow& main = app.open_window("main", "Main");
};

TEST_F(WindowGroup, GeometryQueriesAnswerFromTheWindowsState) {
  // Inner and outer values all differ, so a query that read the wrong pair would fail. The
  // negative coordinates must survive the trip through JSON.
  WindowState& state = main.window_state;
  state.inner_position = {10, -20};
  state.outer_position = {4, -50};
  state.inner_size = {800, 600};
  state.outer_size = {812, 636};
  state.scale_factor = 1.5;
  state.theme = Theme::Dark;
  struct Case {
    std::string_view command;
    json expected;
  };
  const Case cases[] = {
      {"window|title", "Main"},
      {"window|inner_position", {{"x", 10}, {"y", -20}}},
      {"window|outer_position", {{"x", 4}, {"y", -50}}},
      {"window|inner_size", {{"width", 800}, {"height", 600}}},
      {"window|outer_size", {{"width", 812}, {"height", 636}}},
      {"window|scale_factor", 1.5},
      {"window|theme", "dark"},
  };
  for (const Case& c : cases) EXPECT_EQ(app.ok(c.command), c.expected) << c.command;
  // Changing the state after the first query shows that the theme is read again on each call.
  state.theme = Theme::Light;
  EXPECT_EQ(app.ok("window|theme"), "light");
}

TEST_F(WindowGroup, EachFlagQueryReadsItsOwnFlag) {
  // The pointer to member lets one loop set any flag by name, tying each command to the field it
  // must read.
  struct Flag {
    std::string_view command;
    bool WindowState::*member;
  };
  const Flag flags[] = {
      {"window|is_focused", &WindowState::focused},
      {"window|is_maximized", &WindowState::maximized},
      {"window|is_minimized", &WindowState::minimized},
      {"window|is_fullscreen", &WindowState::fullscreen},
      {"window|is_visible", &WindowState::visible},
      {"window|is_resizable", &WindowState::resizable},
      {"window|is_maximizable", &WindowState::maximizable},
      {"window|is_minimizable", &WindowState::minimizable},
      {"window|is_decorated", &WindowState::decorated},
      {"window|is_closable", &WindowState::closable},
      {"window|is_enabled", &WindowState::enabled},
      {"window|is_always_on_top", &WindowState::always_on_top},
  };
  // Setting one flag at a time and reading all twelve gives 144 checks, which exposes a query
  // wired to another's field. This relies on `WindowState{}` starting with all of these flags
  // false; a default of true would break the rows that expect false.
  for (const Flag& set : flags) {
    main.window_state = WindowState{};
    main.window_state.*set.member = true;
    for (const Flag& read : flags) {
      EXPECT_EQ(app.ok(read.command), json(read.command == set.command))
          << read.command << " with only " << set.command << " set";
    }
  }
}

TEST_F(WindowGroup, MonitorsComeFromTheSystemAndPointsFallOnTheirHalfOpenAreas) {
  Monitor left;
  left.name = "LEFT";
  left.position = {-1280, 0};
  left.size = {1280, 1024};
  left.work_position = {-1280, 0};
  left.work_size = {1280, 1000};
  left.scale_factor = 2;
  // Position and scale factor are left at their defaults, which the expected JSON shows as 0,0 and
  // 1.0.
  Monitor right;
  right.name = "RIGHT";
  right.size = {1920, 1080};
  right.work_position = {0, 32};
  right.work_size = {1920, 1048};
  right.primary = true;

  // These three calls must run before the monitor list is filled: with no monitors, the single
  // answers are null and the list is empty, and none of them is an error.
  EXPECT_EQ(app.ok("window|primary_monitor"), nullptr);
  EXPECT_EQ(app.ok("window|available_monitors"), json::array());
  EXPECT_EQ(app.ok("window|current_monitor"), nullptr);

  app.backend.monitor_list = {left, right};
  // The whole object is compared, so an extra key would fail the test; the `primary` flag, for
  // one, is not part of the answer.
  const json right_json = json::parse(R"({
      "name": "RIGHT", "position": {"x": 0, "y": 0}, "size": {"width": 1920, "height": 1080},
      "work_area": {"position": {"x": 0, "y": 32}, "size": {"width": 1920, "height": 1048}},
      "scale_factor": 1.0})");
  const json left_json = json::parse(R"({
      "name": "LEFT", "position": {"x": -1280, "y": 0}, "size": {"width": 1280, "height": 1024},
      "work_area": {"position": {"x": -1280, "y": 0}, "size": {"width": 1280, "height": 1000}},
      "scale_factor": 2.0})");
  EXPECT_EQ(app.ok("window|available_monitors"), json::array({left_json, right_json}));
  EXPECT_EQ(app.ok("window|primary_monitor"), right_json);
  // The current monitor comes from what the window reports, not from its position, and it can
  // differ from the primary one.
  main.shown_on = left;
  EXPECT_EQ(app.ok("window|current_monitor"), left_json);

  struct Point {
    double x, y;
    json expected;
  };
  // The left and top edges belong to a monitor, the right and bottom ones do not. RIGHT spans x
  // from 0 up to 1920, so 1919.5 is inside and 1920 is not. -1280.5 must miss LEFT, which rounding
  // toward zero would turn into a hit at -1280. The point -1,1024 is just below LEFT, which is
  // only 1024 high.
  const Point points[] = {
      {0, 0, right_json},    {1919.5, 1079.9, right_json}, {1920, 0, nullptr},
      {0, 1080, nullptr},    {-1, 1023, left_json},        {-1280, 0, left_json},
      {-1280.5, 0, nullptr}, {-1, 1024, nullptr},          {-1, -1, nullptr},
  };
  for (const Point& p : points) {
    EXPECT_EQ(app.ok("window|monitor_from_point", {{"x", p.x}, {"y", p.y}}), p.expected)
        << p.x << "," << p.y;
  }
}

TEST_F(WindowGroup, SystemQueriesFailWithTheReason) {
  struct Case {
    std::string_view command;
    json payload;
    std::string error;
  };
  // `x` is checked before `y`, so an empty call names `x`. Numbers in strings are not converted,
  // and null is a wrong type and not a missing argument.
  const Case cases[] = {
      {"window|monitor_from_point", {}, "missing argument `x`"},
      {"window|monitor_from_point", {{"x", 1}}, "missing argument `y`"},
      {"window|monitor_from_point", {{"x", "1"}, {"y", 0}}, "argument `x` must be a number"},
      {"window|monitor_from_point", {{"x", 0}, {"y", nullptr}}, "argument `y` must be a number"},
      {"window|cursor_position", {}, "there is no pointer"},
      {"window|activity_name", {}, "the activity name is only available on mobile systems"},
      {"window|scene_identifier", {}, "the scene identifier is only available on mobile systems"},
  };
  for (const Case& c : cases) EXPECT_EQ(app.error(c.command, c.payload), c.error) << c.command;

  // The same query failed above while no pointer was set; now it must answer, with the negative
  // coordinate intact.
  app.backend.cursor = PhysicalPosition{-5, 7};
  EXPECT_EQ(app.ok("window|cursor_position"), json({{"x", -5}, {"y", 7}}));
}

TEST_F(WindowGroup, ChangesReachOnlyTheWindowTheCallNames) {
  FakeWindow& other = app.open_window("other", "Other");

  // The caller here is `main`, so the label has to win over the caller. The later toggle sends no
  // label and comes from `other` itself, which must undo the first one.
  EXPECT_EQ(app.ok("window|toggle_maximize", {{"label", "other"}}), nullptr);
  EXPECT_TRUE(other.window_state.maximized);
  EXPECT_FALSE(main.window_state.maximized);
  EXPECT_EQ(app.ok("window|is_maximized", {}, "other"), true);
  app.ok("window|toggle_maximize", {}, "other");
  EXPECT_FALSE(other.window_state.maximized);

  // Both refused calls would have acted on `main`; its title is still `Main` at the end of this
  // group of checks.
  EXPECT_EQ(app.error("window|set_title", {}), "missing argument `title`");
  EXPECT_EQ(app.error("window|set_title", {{"title", 3}}), "argument `title` must be a string");
  EXPECT_EQ(app.ok("window|set_title", {{"title", "Renamed"}, {"label", "other"}}), nullptr);
  EXPECT_EQ(app.ok("window|title", {{"label", "other"}}), "Renamed");
  EXPECT_EQ(app.ok("window|title"), "Main");

  EXPECT_EQ(app.ok("window|close", {}, "other"), nullptr);
  EXPECT_TRUE(other.close_requested);
  EXPECT_FALSE(main.close_requested);
  // Asking is not closing: the window stays until the system reports it closed.
  EXPECT_EQ(app.ok("window|list"), json::array({"main", "other"}));
  // The closed event is what drops the window from the list and makes its label unknown to later
  // calls.
  other.events.closed();
  EXPECT_EQ(app.ok("window|list"), json::array({"main"}));
  EXPECT_EQ(app.error("window|title", {{"label", "other"}}), "window `other` not found");
  // `main` is still open, so losing `other` must not end the loop.
  EXPECT_FALSE(app.backend.quit_code);
}

TEST_F(WindowGroup, ClosingTheLastWindowEndsTheLoop) {
  // The event is sent without a close command before it: the loop ends because no window remains,
  // whoever closed the last one.
  main.events.closed();
  EXPECT_EQ(app.backend.quit_code, 0);
}

// Every command that acts on one window takes it from `label`, or else the
// caller's own; none falls back to another window.
TEST_F(WindowGroup, CommandsOnAWindowRefuseAnUnknownOrMistypedLabel) {
  // The menu commands get a real menu id, so their failure can only come from the window label.
  const json menu = app.ok("menu|new", {{"kind", "menu"}});
  struct Command {
    std::string_view key;
    json payload;
  };
  // Each payload is complete except for the label, which keeps errors about other arguments from
  // hiding the one under test.
  const Command commands[] = {
      {"window|title", json::object()},
      {"window|is_visible", json::object()},
      {"window|current_monitor", json::object()},
      {"window|toggle_maximize", json::object()},
      {"window|close", json::object()},
      {"window|set_title", {{"title", "t"}}},
      {"webview|position", json::object()},
      {"webview|size", json::object()},
      {"webview|toggle_devtools", json::object()},
      {"menu|popup", {{"rid", menu}}},
      {"menu|set_as_window_menu", {{"rid", menu}}},
  };
  for (const Command& c : commands) {
    json named = c.payload;
    named["label"] = "nope";
    EXPECT_EQ(app.error(c.key, named), "window `nope` not found") << c.key;
    named["label"] = 7;
    EXPECT_EQ(app.error(c.key, named), "argument `label` must be a string") << c.key;
    // A caller whose own window closed before its handler ran: no page can
    // post that, so the handler is called directly.
    const auto bar = c.key.find('|');
    // The key splits at the bar into group and command: `window|title` looks up `title` in the
    // group `window`.
    const CommandEntry* entry =
        find_command(app.commands.groups, c.key.substr(0, bar), c.key.substr(bar + 1));
    ASSERT_NE(entry, nullptr) << c.key;
    // This payload carries no label, so the handler has to fall back to the caller `gone`, which
    // is not an open window.
    CommandCall gone{*app.app, app.commands, "gone", "gone", std::string(FakeApp::PAGE), c.payload};
    const CommandResult result = run_handler(entry->run, gone);
    // The error is read only when the call failed; an unexpected success turns into `ok` and shows
    // up as a plain mismatch.
    EXPECT_EQ(result ? "ok" : result.error().description, "window `gone` not found") << c.key;
  }
  // `main` is the one open window and so the likely victim of a wrong fallback. Each changing
  // command checked here would leave a mark on it: a close request, the maximized flag, a new
  // title, a popup or a menu bar.
  EXPECT_FALSE(main.close_requested);
  EXPECT_FALSE(main.window_state.maximized);
  EXPECT_EQ(main.window_state.title, "Main");
  EXPECT_FALSE(main.popup);
  EXPECT_FALSE(main.menu_bar);
}

}  // namespace
}  // namespace platform
