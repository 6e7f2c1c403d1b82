// SPDX-License-Identifier: MIT
// The app group on the fake backend: the application's identity, ending the
// loop, and the window events pages listen for.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_app.h"

namespace platform {
namespace {

using testing::deliveries;
using testing::FakeApp;
using testing::FakeWindow;

// Sets the identifier alone, which `app|identifier` must answer; the name and version come from
// the package below, so a mix-up of the two sources would show.
ShellConfig probe_config() {
  ShellConfig config;
  config.app_identifier = "org.example.probe";
  return config;
}

// All five version parts are filled, so that `app|version` has to print `2.3.4-rc.1+b5` and cannot
// drop the pre-release or build part unnoticed.
ShellPackageInfo probe_package() {
  ShellPackageInfo package;
  package.name = "Probe App";
  package.version = SemVer{2, 3, 4, "rc.1", "b5"};
  return package;
}

class AppGroup : public ::testing::Test {
 protected:
  FakeApp app{probe_config(), probe_package()};
  // Has to stay below `app`: members are initialised in the order they are declared, and this one
  // calls into it.
  FakeWindow& main = app.open_window("main");
};

TEST_F(AppGroup, IdentityComesFromThePackageTheConfigurationAndTheBackend) {
  app.backend.version = "Engine 9.8 (Toolkit 7.6)";
  struct Case {
    std::string_view command;
    json expected;
  };
  const Case cases[] = {
      {"app|name", "Probe App"},
      {"app|version", "2.3.4-rc.1+b5"},
      {"app|identifier", "org.example.probe"},
      {"app|platform_version", "Engine 9.8 (Toolkit 7.6)"},
      {"app|bundle_type", nullptr},
      {"app|supports_multiple_windows", true},
  };
  for (const Case& c : cases) EXPECT_EQ(app.ok(c.command), c.expected) << c.command;
  // Until the backend names an installer the bundle type is null, as in the table above; the value
  // is read at each call, so a later change is seen.
  app.backend.installer = "deb";
  EXPECT_EQ(app.ok("app|bundle_type"), "deb");
}

TEST_F(AppGroup, ExitEndsTheLoopWithTheCodeOrRefusesIt) {
  struct Case {
    json payload;
    std::optional<int> code;  // nothing: refused with `error`
    std::string error;
  };
  // A missing code means 0, but an explicit null is refused like any other value that is not an
  // integer. 4294967296 is 2^32, which would turn into 0 if it were narrowed to 32 bits before the
  // range check.
  const Case cases[] = {
      {json::object(), 0, ""},
      {{{"code", 3}}, 3, ""},
      {{{"code", 255}}, 255, ""},
      {{{"code", 256}}, std::nullopt, "argument `code` must be at most 255"},
      {{{"code", 4294967296}}, std::nullopt, "argument `code` must be at most 255"},
      {{{"code", -1}}, std::nullopt, "argument `code` must be a non-negative integer"},
      {{{"code", 1.5}}, std::nullopt, "argument `code` must be a non-negative integer"},
      {{{"code", "1"}}, std::nullopt, "argument `code` must be a non-negative integer"},
      {{{"code", nullptr}}, std::nullopt, "argument `code` must be a non-negative integer"},
  };
  for (const Case& c : cases) {
    // Cleared for each row, so that a refused one cannot pass or fail on the code left by the row
    // before; it must end with no code at all.
    app.backend.quit_code.reset();
    if (c.code) {
      EXPECT_EQ(app.ok("app|exit", c.payload), nullptr) << c.payload.dump();
    } else {
      EXPECT_EQ(app.error("app|exit", c.payload), c.error) << c.payload.dump();
    }
    EXPECT_EQ(app.backend.quit_code, c.code) << c.payload.dump();
  }
}

// The whole answer a listener's callback receives: a success wrapper around the event, the
// listener's id and the label of the window concerned.
json app_event(std::string_view event, std::uint64_t id, std::string_view label) {
  return {{"ok", true}, {"value", {{"event", event}, {"id", id}, {"payload", {{"label", label}}}}}};
}

TEST_F(AppGroup, ListenersHearWindowsOpenAndCloseInTheirOwnPage) {
  // Opened before anyone listens, so its creation is not among the deliveries counted below.
  app.open_window("x");  // another page, which may not remove main's listeners
  const json created =
      app.ok("app|register_listener", {{"event", "window-created"}, {"handler", 9}});
  const json destroyed =
      app.ok("app|register_listener", {{"event", "window-destroyed"}, {"handler", 10}});
  ASSERT_TRUE(created.is_number_unsigned());
  // The ids must differ between the two events, since the removals below use the id of one with
  // the name of the other.
  ASSERT_NE(created, destroyed);

  // Opens the window and at once reports it closed, which gives each of the two listeners one
  // event.
  app.open_window("second").events.closed();

  const auto heard = deliveries(main);
  ASSERT_EQ(heard.size(), 2U);
  EXPECT_EQ(heard[0]["page"], std::string(FakeApp::PAGE));
  // The callback is the handler number the page chose, while the id inside the answer is the one
  // registration returned.
  EXPECT_EQ(heard[0]["callback"], 9);
  EXPECT_EQ(heard[0]["answer"],
            app_event("window-created", created.get<std::uint64_t>(), "second"));
  EXPECT_EQ(heard[1]["callback"], 10);
  EXPECT_EQ(heard[1]["answer"],
            app_event("window-destroyed", destroyed.get<std::uint64_t>(), "second"));

  // Removed, a listener hears nothing more; only its own web view may remove it.
  EXPECT_EQ(app.error("app|remove_listener", {{"event", "window-created"}, {"id", created}}, "x"),
            "no listener " + created.dump() + " for app event `window-created`");
  // The listener exists, but for the other event; id and event name must both match.
  EXPECT_EQ(app.error("app|remove_listener", {{"event", "window-destroyed"}, {"id", created}}),
            "no listener " + created.dump() + " for app event `window-destroyed`");
  EXPECT_EQ(app.ok("app|remove_listener", {{"event", "window-created"}, {"id", created}}), nullptr);
  app.open_window("third");
  // Only the creation listener was removed, and opening a window does not concern the one left, so
  // the count stays at two.
  EXPECT_EQ(deliveries(main).size(), 2U);

  // A document that replaced the listening one hears nothing of it.
  ASSERT_TRUE(app.call("app|name", json::object(), "main", "fedcba9876543210"));
  // The destruction listener was never removed by a command. It stays silent because the call
  // above came from `main` with a new page id, which marks the old document as gone.
  app.backend.window("third")->events.closed();
  EXPECT_EQ(deliveries(main).size(), 2U);
}

TEST_F(AppGroup, ListenerArgumentsAreChecked) {
  struct Case {
    std::string_view command;
    json payload;
    std::string error;
  };
  // Nothing is registered in this test, so even a well-formed removal finds no listener. An
  // unknown event name is reported as such, before any search for the id.
  const Case cases[] = {
      {"app|register_listener", {{"handler", 1}}, "missing argument `event`"},
      {"app|register_listener",
       {{"event", 1}, {"handler", 1}},
       "argument `event` must be a string"},
      {"app|register_listener",
       {{"event", "window-focused"}, {"handler", 1}},
       "unknown app event `window-focused`"},
      {"app|register_listener", {{"event", "window-created"}}, "missing argument `handler`"},
      {"app|register_listener",
       {{"event", "window-created"}, {"handler", -1}},
       "argument `handler` must be a non-negative integer"},
      {"app|remove_listener", {{"event", "window-created"}}, "missing argument `id`"},
      {"app|remove_listener", {{"event", "focus"}, {"id", 1}}, "unknown app event `focus`"},
      {"app|remove_listener",
       {{"event", "window-created"}, {"id", 1}},
       "no listener 1 for app event `window-created`"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app.error(c.command, c.payload), c.error) << c.command << " " << c.payload.dump();
  }
}

}  // namespace
}  // namespace platform
