// SPDX-License-Identifier: MIT
// The webview group on the fake backend: the web views, their place in their
// windows, and the windows a page opens.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "support/fake_app.h"

namespace platform {
namespace {

using testing::FakeApp;
using testing::FakeWindow;

// Runs the web view commands against fake windows and checks both the JSON answer and what the
// backend recorded. `main` is open before each test and serves as the default caller, so a call
// without a label acts on it. Window creation is followed from the payload through the resolved
// address and defaults to the stored window, and the refusals are followed by a check that no
// window was added.
class WebviewGroup : public ::testing::Test {
 protected:
  FakeApp app;
  // Members are initialized in declaration order, so `app` must stay above this reference and
  // `origin`. The reference is used after more windows open, so the fake must keep its windows at
  // fixed addresses.
  FakeWindow& main = app.open_window("main", "Main");
  const std::string origin = app.backend.local_origin().origin();
};

TEST_F(WebviewGroup, ListsOneWebviewPerWindowAndReadsItsPlace) {
  FakeWindow& other = app.open_window("other");
  EXPECT_EQ(app.ok("webview|list"), json::parse(R"([{"label": "main", "window_label": "main"},
                                                    {"label": "other", "window_label": "other"}])"));
  main.window_state.webview_position = {0, 30};
  main.window_state.webview_size = {800, 570};
  other.window_state.webview_size = {640, 480};
  EXPECT_EQ(app.ok("webview|position"), json({{"x", 0}, {"y", 30}}));
  EXPECT_EQ(app.ok("webview|size"), json({{"width", 800}, {"height", 570}}));
  // A target can be named in two ways: by the `label` argument here, or by the calling window, the
  // third argument of the next call. Both must reach `other`.
  EXPECT_EQ(app.ok("webview|size", {{"label", "other"}}), json({{"width", 640}, {"height", 480}}));
  EXPECT_EQ(app.ok("webview|size", {}, "other"), json({{"width", 640}, {"height", 480}}));
  EXPECT_EQ(app.ok("webview|toggle_devtools"), nullptr);
}

TEST_F(WebviewGroup, CreateWindowOpensAWindowOnTheBackend) {
  struct Case {
    json payload;
    std::string start_url;
    std::string title;
    double width, height;
  };
  // Both `/page.html` and `page.html?q=1` resolve against the local origin, while a full https
  // address keeps its query and fragment. A missing size falls back to 800 by 600, and a null
  // title counts as none. 1 and 100000 are the inclusive ends of the size range, and fractions
  // such as 200.5 are kept.
  const Case cases[] = {
      {{{"label", "a"}, {"url", "/page.html"}}, origin + "/page.html", "", 800, 600},
      {{{"label", "b"}, {"url", "page.html?q=1"}, {"title", "B"}, {"width", 1}, {"height", 100000}},
       origin + "/page.html?q=1",
       "B",
       1,
       100000},
      {{{"label", "c"},
        {"url", "https://example.com/a?b#c"},
        {"height", 200.5},
        {"title", nullptr}},
       "https://example.com/a?b#c",
       "",
       800,
       200.5},
  };
  for (const Case& c : cases) {
    const std::string label = c.payload["label"];
    EXPECT_EQ(app.ok("webview|create_window", c.payload), label);
    // The windows stay open from row to row, so each row needs its own label.
    const FakeWindow* window = app.backend.window(label);
    ASSERT_NE(window, nullptr) << label;
    EXPECT_EQ(window->start_url, c.start_url) << label;
    EXPECT_EQ(window->spec.title, c.title) << label;
    EXPECT_EQ(window->spec.inner_size.width, c.width) << label;
    EXPECT_EQ(window->spec.inner_size.height, c.height) << label;
    // Every window's pages get the invoke channel.
    ASSERT_FALSE(window->spec.init_scripts.empty());
    EXPECT_NE(window->spec.init_scripts[0].source.find("fake.post"), std::string::npos);
  }
  // The list is sorted by label and not by age: `main` was opened first but comes last.
  EXPECT_EQ(app.ok("window|list"), json::array({"a", "b", "c", "main"}));
}

TEST_F(WebviewGroup, CreateWindowRefusesBadArgumentsAndOpensNothing) {
  // This payload is valid on its own, and the rows made by `with` change one field of it, so the
  // expected error can only come from that field.
  const json base{{"label", "new"}, {"url", "/"}};
  auto with = [&](std::string_view name, json value) {
    json payload = base;
    payload[name] = std::move(value);
    return payload;
  };
  struct Case {
    json payload;
    std::string error;
  };
  // The sizes sit just outside the accepted range: 0.5 is below 1 and 100001 is above 100000.
  // Unlike a null title, a null height is a type error.
  const Case cases[] = {
      {json::object(), "missing argument `label`"},
      {{{"url", "/"}, {"label", 1}}, "argument `label` must be a string"},
      {{{"label", "new"}}, "missing argument `url`"},
      {with("url", json::array()), "argument `url` must be a string"},
      {with("label", ""), "argument `label` must not be empty"},
      {with("title", 5), "argument `title` must be a string"},
      {with("width", 0), "argument `width` is out of range"},
      {with("width", 0.5), "argument `width` is out of range"},
      {with("height", 100001), "argument `height` is out of range"},
      {with("height", -600), "argument `height` is out of range"},
      {with("width", "wide"), "argument `width` must be a number"},
      {with("height", nullptr), "argument `height` must be a number"},
      {with("label", "main"), "a window with the label `main` already exists"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app.error("webview|create_window", c.payload), c.error) << c.payload.dump();
  }
  // The arguments are good this time and the backend itself fails, so its reason comes back behind
  // the `runtime error: ` prefix.
  app.backend.refuse_windows = "no display";
  EXPECT_EQ(app.error("webview|create_window", base), "runtime error: no display");
  // The list command and the backend's own collection are both checked, since a failed creation
  // could leave its label behind in just one of them.
  EXPECT_EQ(app.ok("window|list"), json::array({"main"}));
  EXPECT_EQ(app.backend.windows.size(), 1U);
}

}  // namespace
}  // namespace platform
