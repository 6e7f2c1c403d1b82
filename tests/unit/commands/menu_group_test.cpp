// SPDX-License-Identifier: MIT
// The menu group on the fake backend: what windows show as menu bars and
// pop-ups, and what an activated item does.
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
namespace mods = accelerator_modifiers;

using Id = std::uint64_t;

// Builds menus through the app's commands and checks what the fake windows then show and what
// happens when an item is activated. Items are resources made first and then placed in menus by
// id, so tests build from the innermost item outward. Installing a menu gives the window a view in
// `menu_bar` and a callback that stands for the user's choice; pop-ups have their own pair.
// `answers` gathers what the pages were told and empties the log, so its calls must follow the
// order of the activations.
class MenuGroup : public ::testing::Test {
 protected:
  // The web view matters beyond the call itself: an item's handler runs in the page that made it,
  // and a menu a page installed goes away with that page's document.
  Id make(const json& payload, std::string_view webview = "main") {
    return app.ok("menu|new", payload, webview).get<Id>();
  }
  Id menu_of(std::vector<Id> items, std::string_view webview = "main") {
    return make({{"kind", "menu"}, {"items", items}}, webview);
  }
  Id normal(std::string_view text) { return make({{"kind", "normal"}, {"text", text}}); }

  // The answers the pages of `window` got since the last look.
  std::vector<json> answers(FakeWindow& window) {
    std::vector<json> list;
    for (const json& delivery : deliveries(window)) {
      // A delivery pairs the handler number given at creation with the value that describes the
      // activated item.
      list.push_back({delivery["callback"], delivery["answer"]["value"]});
    }
    window.scripts.clear();
    return list;
  }

  FakeApp app;
  FakeWindow& main = app.open_window("main");
};

TEST_F(MenuGroup, WindowsShowItemsAsTheyWereMade) {
  const Id picture =
      app.ok("image|new_rgba", {{"rgba", "AAAAAA=="}, {"width", 1}, {"height", 1}}).get<Id>();
  // Must exist before the submenu below can name it among its items.
  const Id inner = normal("Inner");
  struct Case {
    json payload;
    MenuItemKind kind;
    std::string text;
    bool enabled;
    bool checked;
    std::optional<Accelerator> accelerator;
    PredefinedAction action;
  };
  using enum MenuItemKind;
  // The rows also pin the defaults: an item is enabled when `enabled` is left out or null, and
  // unchecked when `checked` is left out. A separator drops its text. Predefined items bring their
  // own text and, for some, an accelerator, as `copy` brings Ctrl+C; given values replace these,
  // as with `Exit` and Alt+F4.
  const Case cases[] = {
      {{{"kind", "normal"}, {"text", "Open"}, {"accelerator", "ctrl+o"}},
       Normal,
       "Open",
       true,
       false,
       Accelerator{mods::CTRL, "O"},
       {}},
      {{{"kind", "normal"}, {"text", "Off"}, {"enabled", false}},
       Normal,
       "Off",
       false,
       false,
       {},
       {}},
      {{{"kind", "check"}, {"text", "Wrap"}, {"checked", true}}, Check, "Wrap", true, true, {}, {}},
      {{{"kind", "check"}, {"text", "Plain"}, {"enabled", nullptr}},
       Check,
       "Plain",
       true,
       false,
       {},
       {}},
      {{{"kind", "separator"}, {"text", "ignored"}}, Separator, "", true, false, {}, {}},
      {{{"kind", "predefined"}, {"predefined", "copy"}},
       Predefined,
       "Copy",
       true,
       false,
       Accelerator{mods::CTRL, "C"},
       PredefinedAction::Copy},
      {{{"kind", "predefined"},
        {"predefined", "quit"},
        {"text", "Exit"},
        {"accelerator", "Alt+F4"}},
       Predefined,
       "Exit",
       true,
       false,
       Accelerator{mods::ALT, "F4"},
       PredefinedAction::Quit},
      {{{"kind", "predefined"}, {"predefined", "minimize"}},
       Predefined,
       "Minimize",
       true,
       false,
       std::nullopt,
       PredefinedAction::Minimize},
      {{{"kind", "submenu"}, {"text", "More"}, {"items", {inner}}, {"icon", picture}},
       Submenu,
       "More",
       true,
       false,
       {},
       {}},
  };
  // Made in table order and placed in that order, so child `i` of the menu bar belongs to case
  // `i`.
  std::vector<Id> items;
  for (const Case& c : cases) items.push_back(make(c.payload));
  const Id bar = menu_of(items);
  // The answer is the menu that was replaced; null, as this window had none of its own.
  EXPECT_EQ(app.ok("menu|set_as_window_menu", {{"rid", bar}}), nullptr);

  ASSERT_TRUE(main.menu_bar);
  EXPECT_EQ(main.menu_bar->id, bar);
  EXPECT_EQ(main.menu_bar->kind, Menu);
  ASSERT_EQ(main.menu_bar->children.size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Case& c = cases[i];
    const MenuView& shown = main.menu_bar->children[i];
    EXPECT_EQ(shown.id, items[i]) << c.payload.dump();
    EXPECT_EQ(shown.kind, c.kind) << c.payload.dump();
    EXPECT_EQ(shown.text, c.text) << c.payload.dump();
    EXPECT_EQ(shown.enabled, c.enabled) << c.payload.dump();
    EXPECT_EQ(shown.checked, c.checked) << c.payload.dump();
    EXPECT_EQ(shown.accelerator, c.accelerator) << c.payload.dump();
    EXPECT_EQ(shown.action, c.action) << c.payload.dump();
  }
  // The submenu is the last row of the table, hence the last child. Its view contains the views of
  // its items.
  const MenuView& more = main.menu_bar->children.back();
  ASSERT_EQ(more.children.size(), 1U);
  EXPECT_EQ(more.children[0].text, "Inner");
  // Pointers are compared, not pixels: the view must refer to the very image the resource holds.
  const RgbaImage* pixels =
      (*app.commands.resources.get<ImageResource>(static_cast<ResourceId>(picture), ""))
          ->image.get();
  EXPECT_EQ(more.icon.get(), pixels);
}

TEST_F(MenuGroup, NewRefusesWhatAnItemOfThatKindCannotBe) {
  // A live resource that is no image, for the icon case; an unknown id gives a different message.
  const Id menu = menu_of({});
  const Id loose = normal("Loose");
  const std::string menu_text = std::to_string(menu);
  struct Case {
    json payload;
    std::string error;
  };
  // The kind decides what else may be given. Normal, check and predefined items take an
  // accelerator, normal and check items a handler, normal items and submenus an icon, and menus
  // and submenus a list of items. Kinds are matched with case, so `Normal` is unknown. An item id
  // in the list must itself be a number, and `1` as text is refused.
  const Case cases[] = {
      {json::object(), "missing argument `kind`"},
      {{{"kind", "radio"}}, "unknown menu item kind `radio`"},
      {{{"kind", "Normal"}}, "unknown menu item kind `Normal`"},
      {{{"kind", "normal"}, {"id", 5}}, "argument `id` must be a string"},
      {{{"kind", "normal"}, {"text", 5}}, "argument `text` must be a string"},
      {{{"kind", "normal"}, {"enabled", "yes"}}, "argument `enabled` must be true or false"},
      {{{"kind", "check"}, {"checked", 1}}, "argument `checked` must be true or false"},
      {{{"kind", "predefined"}}, "missing argument `predefined`"},
      {{{"kind", "predefined"}, {"predefined", "explode"}},
       "unknown predefined menu item `explode`"},
      {{{"kind", "separator"}, {"accelerator", "F1"}},
       "only items that can be activated take an accelerator"},
      {{{"kind", "submenu"}, {"accelerator", "F1"}},
       "only items that can be activated take an accelerator"},
      {{{"kind", "menu"}, {"accelerator", "F1"}},
       "only items that can be activated take an accelerator"},
      {{{"kind", "normal"}, {"accelerator", "Ctrl+"}}, "invalid accelerator `Ctrl+`"},
      {{{"kind", "normal"}, {"accelerator", "Hyper+K"}},
       "unknown modifier `Hyper` in accelerator `Hyper+K`"},
      {{{"kind", "check"}, {"icon", 1}}, "only normal items and submenus take an icon"},
      {{{"kind", "normal"}, {"icon", menu}}, "resource id " + menu_text + " is not an image"},
      {{{"kind", "normal"}, {"icon", 99}}, "resource id 99 not found"},
      {{{"kind", "submenu"}, {"handler", 1}}, "only normal and check items take a handler"},
      {{{"kind", "predefined"}, {"predefined", "copy"}, {"handler", 1}},
       "only normal and check items take a handler"},
      {{{"kind", "normal"}, {"handler", "f"}}, "argument `handler` must be a non-negative integer"},
      {{{"kind", "normal"}, {"items", json::array()}}, "only menus and submenus hold items"},
      {{{"kind", "menu"}, {"items", loose}}, "argument `items` must be a list of resource ids"},
      {{{"kind", "menu"}, {"items", {99}}}, "resource id 99 not found"},
      {{{"kind", "menu"}, {"items", {"1"}}}, "argument `item` must be a non-negative integer"},
  };
  // Counted after the two resources above were made, so the later comparison shows whether a
  // refused call left one behind.
  const std::size_t before = app.commands.resources.all().size();
  for (const Case& c : cases) {
    EXPECT_EQ(app.error("menu|new", c.payload), c.error) << c.payload.dump();
  }
  EXPECT_EQ(app.commands.resources.all().size(), before);
}

TEST_F(MenuGroup, ItemPropertiesAreReadAndChangedOnTheKindsThatHaveThem) {
  const Id item = make({{"kind", "normal"}, {"text", "Item"}});
  const Id check = make({{"kind", "check"}, {"text", "Check"}});
  const Id separator = make({{"kind", "separator"}});
  const Id submenu = make({{"kind", "submenu"}, {"text", "Sub"}});
  // Fixes the child positions used below: item 0, check 1, separator 2, submenu 3.
  const Id menu = menu_of({item, check, separator, submenu});
  const Id picture =
      app.ok("image|new_rgba", {{"rgba", "AAAAAA=="}, {"width", 1}, {"height", 1}}).get<Id>();
  // Installed before any change, so that the views below prove an update of a menu already on show
  // and not a fresh build.
  app.ok("menu|set_as_window_menu", {{"rid", menu}});

  // Each change shows in the menu bar at once.
  EXPECT_EQ(app.ok("menu|text", {{"rid", item}}), "Item");
  app.ok("menu|set_text", {{"rid", item}, {"text", "Renamed"}});
  EXPECT_EQ(app.ok("menu|text", {{"rid", item}}), "Renamed");
  // The command and the window are checked separately: the stored item could change while the view
  // stayed old.
  EXPECT_EQ(main.menu_bar->children[0].text, "Renamed");
  app.ok("menu|set_text", {{"rid", submenu}, {"text", "Sub 2"}});
  EXPECT_EQ(main.menu_bar->children[3].text, "Sub 2");

  EXPECT_EQ(app.ok("menu|is_enabled", {{"rid", check}}), true);
  app.ok("menu|set_enabled", {{"rid", check}, {"enabled", false}});
  EXPECT_EQ(app.ok("menu|is_enabled", {{"rid", check}}), false);
  EXPECT_FALSE(main.menu_bar->children[1].enabled);

  EXPECT_EQ(app.ok("menu|is_checked", {{"rid", check}}), false);
  app.ok("menu|set_checked", {{"rid", check}, {"checked", true}});
  EXPECT_EQ(app.ok("menu|is_checked", {{"rid", check}}), true);
  EXPECT_TRUE(main.menu_bar->children[1].checked);

  app.ok("menu|set_icon", {{"rid", submenu}, {"icon", picture}});
  EXPECT_NE(main.menu_bar->children[3].icon, nullptr);
  // Null removes the icon; an id sets one. The accelerator below works the same way.
  app.ok("menu|set_icon", {{"rid", submenu}, {"icon", nullptr}});
  EXPECT_EQ(main.menu_bar->children[3].icon, nullptr);

  app.ok("menu|set_accelerator", {{"rid", check}, {"accelerator", "Shift+F5"}});
  EXPECT_EQ(main.menu_bar->children[1].accelerator, (Accelerator{mods::SHIFT, "F5"}));
  app.ok("menu|set_accelerator", {{"rid", check}, {"accelerator", nullptr}});
  EXPECT_EQ(main.menu_bar->children[1].accelerator, std::nullopt);

  // Builds the message for a live resource of the wrong kind; the ending names what the command
  // needed.
  auto is_not = [](Id id, std::string_view what) {
    return "resource id " + std::to_string(id) + " is not " + std::string(what);
  };
  struct Case {
    std::string_view command;
    json payload;
    std::string error;
  };
  // Null for `enabled` counts as missing here, although creation takes it as the default: a setter
  // has no default to fall back on. Icon and accelerator are refused on the same kinds as at
  // creation.
  const Case cases[] = {
      {"menu|text", {{"rid", separator}}, is_not(separator, "an item with text")},
      {"menu|text", {{"rid", menu}}, is_not(menu, "an item with text")},
      {"menu|set_text", {{"rid", item}}, "missing argument `text`"},
      {"menu|set_text",
       {{"rid", separator}, {"text", "x"}},
       is_not(separator, "an item with text")},
      {"menu|is_enabled", {{"rid", separator}}, is_not(separator, "an item that can be enabled")},
      {"menu|set_enabled", {{"rid", item}}, "missing argument `enabled`"},
      {"menu|set_enabled", {{"rid", item}, {"enabled", nullptr}}, "missing argument `enabled`"},
      {"menu|set_enabled",
       {{"rid", item}, {"enabled", 0}},
       "argument `enabled` must be true or false"},
      {"menu|is_checked", {{"rid", item}}, is_not(item, "a check item")},
      {"menu|set_checked", {{"rid", check}}, "missing argument `checked`"},
      {"menu|set_checked", {{"rid", item}, {"checked", true}}, is_not(item, "a check item")},
      {"menu|set_icon",
       {{"rid", check}, {"icon", picture}},
       is_not(check, "a normal item or submenu")},
      {"menu|set_icon", {{"rid", item}, {"icon", item}}, is_not(item, "an image")},
      {"menu|set_accelerator",
       {{"rid", submenu}, {"accelerator", "F1"}},
       is_not(submenu, "an item that can be activated")},
      {"menu|set_accelerator",
       {{"rid", item}, {"accelerator", "Ctrl+F25"}},
       "unknown key `F25` in accelerator `Ctrl+F25`"},
      {"menu|set_as_window_list_menu", {{"rid", menu}}, is_not(menu, "a submenu")},
      {"menu|set_as_help_menu", {{"rid", item}}, is_not(item, "a submenu")},
      {"menu|text", {{"rid", picture}}, is_not(picture, "a menu or menu item")},
      {"menu|text", {{"rid", 99}}, "resource id 99 not found"},
      {"menu|text", json::object(), "missing argument `rid`"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app.error(c.command, c.payload), c.error) << c.command << " " << c.payload.dump();
  }
  // The refused changes changed nothing.
  EXPECT_EQ(app.ok("menu|text", {{"rid", item}}), "Renamed");
  // Still the value set before the table, so the refused `set_checked` calls had no effect on it.
  EXPECT_EQ(app.ok("menu|is_checked", {{"rid", check}}), true);
  EXPECT_EQ(app.ok("menu|is_enabled", {{"rid", item}}), true);
}

TEST_F(MenuGroup, MenusAreListedSearchedAndRearranged) {
  // Lies two levels down, inside `sub`, which makes it the test for a search that goes into
  // submenus.
  const Id deep = make({{"kind", "normal"}, {"id", "deep"}, {"text", "Deep"}});
  const Id sub = make({{"kind", "submenu"}, {"id", "sub"}, {"text", "Sub"}, {"items", {deep}}});
  const Id first = normal("First");
  const Id menu = menu_of({first, sub});
  // Asks the app again on each call, so `order` below sees the list as it is at that moment.
  auto items = [&] { return app.ok("menu|items", {{"rid", menu}}); };
  // Lists the direct children alone: `deep` is absent. An item made without an id reports an empty
  // one.
  EXPECT_EQ(items(), json::array({json{{"rid", first}, {"kind", "normal"}, {"id", ""}},
                                  json{{"rid", sub}, {"kind", "submenu"}, {"id", "sub"}}}));
  // Unlike the list, the search goes down into submenus and finds `deep` inside `sub`.
  EXPECT_EQ(app.ok("menu|get", {{"rid", menu}, {"id", "deep"}}),
            json({{"rid", deep}, {"kind", "normal"}, {"id", "deep"}}));
  // An id that is not found is answered with null and is no error.
  EXPECT_EQ(app.ok("menu|get", {{"rid", menu}, {"id", "none"}}), nullptr);
  EXPECT_EQ(app.ok("menu|get", {{"rid", sub}, {"id", "sub"}}), nullptr);  // only what it holds

  const Id a = normal("A");
  const Id b = normal("B");
  const Id z = normal("Z");
  app.ok("menu|prepend", {{"rid", menu}, {"items", {a}}});
  // Several items go in as a block, in the order given. From first, sub the prepend makes a,
  // first, sub; inserting b, z at 2 then gives a, first, b, z, sub.
  app.ok("menu|insert", {{"rid", menu}, {"items", {b, z}}, {"position", 2}});
  auto order = [&] {
    std::vector<Id> ids;
    for (const json& item : items()) ids.push_back(item["rid"].get<Id>());
    return ids;
  };
  EXPECT_EQ(order(), (std::vector<Id>{a, first, b, z, sub}));
  app.ok("menu|remove", {{"rid", menu}, {"item", first}});
  // With `first` gone the list is a, b, z, sub, so position 3 holds `sub`, and its resource id is
  // the answer.
  EXPECT_EQ(app.ok("menu|remove_at", {{"rid", menu}, {"position", 3}}), sub);
  // Three items are left, so position 3 is past the end: the answer is null and nothing is
  // removed.
  EXPECT_EQ(app.ok("menu|remove_at", {{"rid", menu}, {"position", 3}}), nullptr);
  EXPECT_EQ(order(), (std::vector<Id>{a, b, z}));
  // Removal took `first` out of the menu but did not close it, so it can be placed again. A
  // position equal to the length, here 3, adds at the end.
  app.ok("menu|insert", {{"rid", menu}, {"items", {first}}, {"position", 3}});
  EXPECT_EQ(order(), (std::vector<Id>{a, b, z, first}));

  struct Case {
    std::string_view command;
    json payload;
    std::string error;
  };
  const std::string not_container =
      "resource id " + std::to_string(a) + " is not a menu or submenu";
  // With four items, position 5 is past the end for an insert. Removing an item that is not in the
  // menu is an error, while `remove_at` past the end is not. `sub` is still a live resource here,
  // so these refusals come from the menu's contents or the argument, not from the id.
  const Case cases[] = {
      {"menu|insert",
       {{"rid", menu}, {"items", {sub}}, {"position", 5}},
       "position 5 is past the end"},
      {"menu|insert", {{"rid", menu}, {"items", {sub}}}, "missing argument `position`"},
      {"menu|append", {{"rid", menu}}, "argument `items` must be a list of resource ids"},
      {"menu|remove",
       {{"rid", menu}, {"item", sub}},
       "resource id " + std::to_string(sub) + " is not in the menu"},
      {"menu|remove", {{"rid", menu}}, "missing argument `item`"},
      {"menu|remove_at", {{"rid", menu}}, "missing argument `position`"},
      {"menu|items", {{"rid", a}}, not_container},
      {"menu|append", {{"rid", a}, {"items", {sub}}}, not_container},
      {"menu|get", {{"rid", menu}}, "missing argument `id`"},
      {"menu|get", {{"rid", a}, {"id", "x"}}, not_container},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app.error(c.command, c.payload), c.error) << c.command << " " << c.payload.dump();
  }
  // The refused commands moved nothing, not even the insert whose items were all valid.
  EXPECT_EQ(order(), (std::vector<Id>{a, b, z, first}));
}

TEST_F(MenuGroup, TheDefaultMenuHasTheUsualSubmenus) {
  const Id menu = app.ok("menu|create_default").get<Id>();
  app.ok("menu|set_as_app_menu", {{"rid", menu}});
  ASSERT_TRUE(main.menu_bar);
  using enum PredefinedAction;
  // `None` marks the place of a separator, which has no action.
  const std::vector<std::pair<std::string, std::vector<PredefinedAction>>> expected = {
      {"File", {CloseWindow, None, Quit}},
      {"Edit", {Undo, Redo, None, Cut, Copy, Paste, None, SelectAll}},
      {"View", {Fullscreen}},
      {"Window", {Minimize, Maximize, None, CloseWindow}},
  };
  std::vector<std::pair<std::string, std::vector<PredefinedAction>>> shown;
  for (const MenuView& submenu : main.menu_bar->children) {
    EXPECT_EQ(submenu.kind, MenuItemKind::Submenu);
    // The references point into the newest pair. They are used up before the next round adds
    // another, which could move the pairs in memory.
    auto& [text, actions] = shown.emplace_back(submenu.text, std::vector<PredefinedAction>{});
    for (const MenuView& item : submenu.children) {
      // Ties the two together: without an action it must be a separator, with one a predefined
      // item.
      EXPECT_EQ(item.kind,
                item.action == None ? MenuItemKind::Separator : MenuItemKind::Predefined);
      actions.push_back(item.action);
    }
  }
  EXPECT_EQ(shown, expected);
  // Child 2 of `File` comes after the close item and the separator. Text and accelerator are
  // checked on this one as a sample.
  EXPECT_EQ(main.menu_bar->children[0].children[2].text, "Quit");
  EXPECT_EQ(main.menu_bar->children[0].children[2].accelerator, (Accelerator{mods::CTRL, "Q"}));
}

TEST_F(MenuGroup, EachWindowShowsItsOwnMenuOrElseTheApplications) {
  FakeWindow& other = app.open_window("other");
  const Id app_menu = menu_of({normal("App")});
  const Id main_menu = menu_of({normal("Main")});
  const Id other_menu = menu_of({normal("Other")});
  // An empty result means the window shows no menu bar at all, as opposed to one with the wrong
  // id.
  auto shows = [](const FakeWindow& window) -> std::optional<std::uint64_t> {
    if (!window.menu_bar) return std::nullopt;
    return window.menu_bar->id;
  };

  EXPECT_EQ(app.ok("menu|set_as_app_menu", {{"rid", app_menu}}), nullptr);
  // Windows that are already open take the application's menu as soon as it is set.
  EXPECT_EQ(shows(main), app_menu);
  EXPECT_EQ(shows(other), app_menu);

  // A page sets another window's menu by label; the answer is the menu it replaced.
  EXPECT_EQ(app.ok("menu|set_as_window_menu", {{"rid", main_menu}, {"label", "other"}}), nullptr);
  EXPECT_EQ(app.ok("menu|set_as_window_menu", {{"rid", other_menu}, {"label", "other"}}),
            main_menu);
  // Without a label the command acts on the caller's window. The answer is null although the
  // application's menu was on show, because just a menu of the window's own counts as replaced.
  EXPECT_EQ(app.ok("menu|set_as_window_menu", {{"rid", main_menu}}), nullptr);
  EXPECT_EQ(shows(main), main_menu);
  EXPECT_EQ(shows(other), other_menu);
  // Made and installed from the page in `other`, which decides when it goes away further down.
  const Id second_app_menu = menu_of({normal("App 2")}, "other");
  EXPECT_EQ(app.ok("menu|set_as_app_menu", {{"rid", second_app_menu}}, "other"), app_menu);
  // A new application menu does not displace the menus the windows have of their own.
  EXPECT_EQ(shows(main), main_menu);
  EXPECT_EQ(shows(other), other_menu);

  // A window opened later shows the application's menu, even one that reuses
  // the label of a closed window with a menu of its own.
  FakeWindow& third = app.open_window("third");
  EXPECT_EQ(shows(third), second_app_menu);
  app.ok("menu|set_as_window_menu", {{"rid", menu_of({})}}, "third");
  third.events.closed();
  FakeWindow& reopened = app.open_window("third");
  // Closing dropped the menu kept under the label `third`; had it stayed, the new window would
  // show it.
  EXPECT_EQ(shows(reopened), second_app_menu);

  // The menus a document installed leave with it: main's own, other's (installed
  // from main); the application's menu came from other's document.
  main.events.document_changed();
  // Both windows lose a menu installed from main's document and fall back to the application's,
  // which main's document change leaves alone.
  EXPECT_EQ(shows(main), second_app_menu);
  EXPECT_EQ(shows(other), second_app_menu);
  other.events.document_changed();
  // The first application menu does not come back: it was replaced, not stacked beneath the
  // second.
  EXPECT_EQ(shows(main), std::nullopt);
  // A window without a menu of its own loses the bar too, since it was showing the application's.
  EXPECT_EQ(shows(reopened), std::nullopt);

  const Id sub = make({{"kind", "submenu"}, {"text", "S"}});
  // A submenu may sit in a menu or pop up, but a menu bar has to be of kind `menu`.
  const std::string not_menu = "resource id " + std::to_string(sub) + " is not a menu";
  EXPECT_EQ(app.error("menu|set_as_app_menu", {{"rid", sub}}), not_menu);
  EXPECT_EQ(app.error("menu|set_as_window_menu", {{"rid", sub}}), not_menu);
  EXPECT_EQ(shows(main), std::nullopt);
}

TEST_F(MenuGroup, MenusAWindowsPageInstalledGoWhenThatWindowCloses) {
  FakeWindow& other = app.open_window("other");
  FakeWindow& third = app.open_window("third");
  // Both menus are made and installed from `main`, though neither `other` nor `third` is the
  // window that closes.
  const Id app_menu = menu_of({normal("App")});
  const Id other_menu = menu_of({normal("Other")});
  app.ok("menu|set_as_app_menu", {{"rid", app_menu}});
  app.ok("menu|set_as_window_menu", {{"rid", other_menu}, {"label", "other"}});
  // `other` shows its own menu and `third` the application's, so the close below is checked on
  // both kinds.
  ASSERT_TRUE(other.menu_bar && third.menu_bar);

  main.events.closed();
  EXPECT_FALSE(other.menu_bar);
  EXPECT_FALSE(third.menu_bar);
  // The record of which page installed which menu must be emptied as well, or a later page could
  // inherit an entry of the closed one.
  EXPECT_TRUE(app.commands.menus.installers.empty());
}

TEST_F(MenuGroup, ActivatedItemsCallTheirPageToggleChecksAndQuit) {
  FakeWindow& other = app.open_window("other");
  const Id open = make({{"kind", "normal"}, {"id", "open"}, {"text", "Open"}, {"handler", 7}});
  const Id wrap = make({{"kind", "check"}, {"id", "wrap"}, {"text", "Wrap"}, {"handler", 8}});
  const Id silent = make({{"kind", "check"}, {"text", "Silent"}});
  const Id quit = make({{"kind", "predefined"}, {"predefined", "quit"}});
  const Id elsewhere = make({{"kind", "normal"}, {"text", "Else"}, {"handler", 9}}, "other");
  // A menu may hold items made by different pages; `elsewhere` comes from `other`.
  const Id menu = menu_of({open, wrap, silent, quit, elsewhere});
  app.ok("menu|set_as_app_menu", {{"rid", menu}});
  // Installing the bar gives the window this callback. Calling it with an item's id plays the part
  // of the user choosing that item.
  ASSERT_TRUE(main.menu_bar_activated);

  main.menu_bar_activated(open);
  // A normal item reports its resource id and its own id; `checked` is added for check items.
  EXPECT_EQ(answers(main), (std::vector<json>{{7, {{"rid", open}, {"id", "open"}}}}));

  main.menu_bar_activated(wrap);
  // The item toggles before its page is told, so `checked` is the new state.
  EXPECT_EQ(answers(main),
            (std::vector<json>{{8, {{"rid", wrap}, {"id", "wrap"}, {"checked", true}}}}));
  EXPECT_TRUE(main.menu_bar->children[1].checked);
  // Both windows show the same menu, so a toggle in one must appear in the other.
  EXPECT_TRUE(other.menu_bar->children[1].checked);
  // Chosen in `other`, yet the call goes to `main`, whose page made the item. The second toggle
  // brings it back to unchecked.
  other.menu_bar_activated(wrap);
  EXPECT_EQ(answers(main),
            (std::vector<json>{{8, {{"rid", wrap}, {"id", "wrap"}, {"checked", false}}}}));
  EXPECT_EQ(app.ok("menu|is_checked", {{"rid", wrap}}), false);

  // Without a handler a check item still toggles.
  main.menu_bar_activated(silent);
  EXPECT_EQ(app.ok("menu|is_checked", {{"rid", silent}}), true);
  EXPECT_TRUE(answers(main).empty());

  // The handler belongs to the page that made the item.
  main.menu_bar_activated(elsewhere);
  EXPECT_TRUE(answers(main).empty());
  EXPECT_EQ(answers(other), (std::vector<json>{{9, {{"rid", elsewhere}, {"id", ""}}}}));

  // An item closed while its menu was open, or unknown, does nothing.
  app.ok("resources|close", {{"rid", open}});
  // A closed id and one that was never given out are treated alike: no call and no failure.
  main.menu_bar_activated(open);
  main.menu_bar_activated(12345);
  EXPECT_TRUE(answers(main).empty());

  // The page that made an item has moved on: no call reaches the new one.
  ASSERT_TRUE(app.call("app|name", json::object(), "main", "fedcba9876543210"));
  // The handler is tied to the document that made the item, and the call above came from another
  // one in the same web view. The toggle still happens, from unchecked to checked.
  main.menu_bar_activated(wrap);
  EXPECT_TRUE(answers(main).empty());
  EXPECT_EQ(app.ok("menu|is_checked", {{"rid", wrap}}), true);

  // Confirms that no earlier activation asked to quit, so the code below comes from the quit item.
  EXPECT_FALSE(app.backend.quit_code);
  main.menu_bar_activated(quit);
  EXPECT_EQ(app.backend.quit_code, 0);
}

TEST_F(MenuGroup, PopupShowsAMenuAtThePointOrThePointer) {
  FakeWindow& other = app.open_window("other");
  const Id item = make({{"kind", "normal"}, {"text", "Cut"}, {"handler", 3}});
  const Id sub = make({{"kind", "submenu"}, {"text", "Edit"}, {"items", {item}}});

  // A submenu can be shown by itself, without a menu around it. With no label it opens in the
  // caller's window, and the point keeps its fraction.
  EXPECT_EQ(app.ok("menu|popup", {{"rid", sub}, {"at", {{"x", 10.5}, {"y", 20}}}}), nullptr);
  ASSERT_TRUE(main.popup);
  EXPECT_EQ(main.popup->id, sub);
  ASSERT_EQ(main.popup->children.size(), 1U);
  EXPECT_EQ(main.popup->children[0].text, "Cut");
  ASSERT_TRUE(main.popup_at);
  EXPECT_EQ(main.popup_at->x, 10.5);
  EXPECT_EQ(main.popup_at->y, 20);
  // Pop-ups report through a callback of their own, but the choice takes the same route to the
  // item's handler.
  main.popup_activated(item);
  EXPECT_EQ(answers(main), (std::vector<json>{{3, {{"rid", item}, {"id", ""}}}}));

  EXPECT_EQ(app.ok("menu|popup", {{"rid", sub}, {"label", "other"}, {"at", nullptr}}), nullptr);
  ASSERT_TRUE(other.popup);
  // Null for `at` leaves the point unset, which stands for the pointer's position.
  EXPECT_FALSE(other.popup_at);

  // Makes the fake window turn the request down, to check that the page gets an error and not a
  // silent success.
  other.refuse_popup = true;
  EXPECT_EQ(app.error("menu|popup", {{"rid", sub}}, "other"), "the window cannot show a menu");
  struct Case {
    json payload;
    std::string error;
  };
  // An ordinary item cannot pop up, as it holds nothing to show. A point, once given, needs both
  // coordinates as numbers: a missing `y` is refused, not taken as 0.
  const Case cases[] = {
      {json::object(), "missing argument `rid`"},
      {{{"rid", item}}, "resource id " + std::to_string(item) + " is not a menu or submenu"},
      {{{"rid", sub}, {"at", {{"x", 1}}}}, "missing argument `y`"},
      {{{"rid", sub}, {"at", {{"x", "1"}, {"y", 1}}}}, "argument `x` must be a number"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app.error("menu|popup", c.payload), c.error) << c.payload.dump();
  }
}

}  // namespace
}  // namespace platform
