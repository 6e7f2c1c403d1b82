// SPDX-License-Identifier: MIT
// What the granted command groups let one web view hold, driven as pages
// drive them.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/app_local.h"
#include "platform/command_groups.h"
#include "support/fake_app.h"

namespace platform {
namespace {

// Sends commands with JSON payloads through a fake application and checks the answers, and for
// menus and icons also the stored nodes behind the ids. The `Handlers` fixture supplies the page
// id and turns a result into a resource id or an error text, so that one call's id can go into the
// next payload. Tests of the caps on images and listeners lower the limit in the shared command
// state before they create anything, so a few calls reach it. The last test calls `run_handler`
// directly with handlers that throw.
constexpr std::string_view PAGE = "0123456789abcdef";

class Handlers : public ::testing::Test {
 protected:
  CommandResult call(std::string_view command, const json& payload,
                     std::string_view webview = "main") {
    return fake_.call(command, payload, webview, PAGE);
  }

  // For calls that must succeed. A failure is recorded but does not stop the test; the id is then
  // 0.
  ResourceId made(std::string_view command, const json& payload,
                  std::string_view webview = "main") {
    CommandResult result = call(command, payload, webview);
    EXPECT_TRUE(result) << command << ": " << (result ? "" : result.error().description);
    return result ? result->get<ResourceId>() : 0;
  }

  // Success reads as "ok", so one string comparison covers both outcomes and a mismatch prints the
  // actual error.
  std::string error_of(std::string_view command, const json& payload,
                       std::string_view webview = "main") {
    CommandResult result = call(command, payload, webview);
    return result ? "ok" : result.error().description;
  }

  ResourceId submenu(std::string text = "sub") {
    return made("menu|new", {{"kind", "submenu"}, {"text", text}});
  }
  ResourceId item() { return made("menu|new", {{"kind", "normal"}, {"text", "item"}}); }
  // The base64 text holds the bytes 1 to 8: two pixels of four bytes each. Tests that count bytes
  // rely on this size.
  ResourceId image(std::string_view webview = "main") {
    return made("image|new_rgba", {{"rgba", "AQIDBAUGBwg="}, {"width", 2}, {"height", 1}}, webview);
  }
  // Looks behind the commands at the stored node. The lookup is dereferenced unchecked, so the id
  // must belong to a menu node that is still open.
  MenuNode& node(ResourceId id) { return **fake_.commands.resources.get<MenuNode>(id, ""); }

  testing::FakeApp fake_;
};

TEST_F(Handlers, MenusStayATreeWhateverThePageAsksFor) {
  const ResourceId menu = made("menu|new", {{"kind", "menu"}});
  const ResourceId other = made("menu|new", {{"kind", "menu"}});
  const ResourceId a = submenu("a");
  const ResourceId b = submenu("b");
  const ResourceId c = submenu("c");
  const ResourceId x = item();
  // These three calls build menu > a > b > c from the inside out; `other` and `x` stay loose.
  ASSERT_EQ(error_of("menu|append", {{"rid", a}, {"items", {b}}}), "ok");
  ASSERT_EQ(error_of("menu|append", {{"rid", b}, {"items", {c}}}), "ok");
  ASSERT_EQ(error_of("menu|append", {{"rid", menu}, {"items", {a}}}), "ok");

  const auto contains_itself = [](ResourceId id) {
    return "resource id " + std::to_string(id) + " would contain itself";
  };
  const auto already = [](ResourceId id) {
    return "resource id " + std::to_string(id) + " is already in a menu";
  };
  struct Case {
    std::string_view command;
    json payload;
    std::string error;
  };
  // Putting a into c would close the loop a > b > c > a. In the lists with x twice, x is free when
  // the call begins, and it is the second mention that clashes with the first.
  const Case cases[] = {
      {"menu|append", {{"rid", c}, {"items", {c}}}, contains_itself(c)},
      {"menu|append", {{"rid", c}, {"items", {a}}}, contains_itself(a)},  // a cycle of three
      {"menu|append", {{"rid", b}, {"items", {a}}}, contains_itself(a)},
      {"menu|append", {{"rid", other}, {"items", {b}}}, already(b)},  // shared with a
      {"menu|prepend", {{"rid", a}, {"items", {b}}}, already(b)},     // in it twice
      {"menu|insert", {{"rid", c}, {"items", {x, x}}, {"position", 0}}, already(x)},
      {"menu|new", {{"kind", "menu"}, {"items", {x, x}}}, already(x)},
      {"menu|new", {{"kind", "menu"}, {"items", {c}}}, already(c)},
      {"menu|append",
       {{"rid", c}, {"items", {menu}}},
       "resource id " + std::to_string(menu) + " is a menu, not a menu item"},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(error_of(test.command, test.payload), test.error) << test.payload.dump();
  }
  // Nothing of a refused call stayed behind.
  EXPECT_EQ(node(c).children, std::vector<ResourceId>{});
  EXPECT_EQ(node(other).children, std::vector<ResourceId>{});
  // The first x in those lists was acceptable by itself. That it has no parent shows a refused
  // call attaches none of its items, not merely the offending one.
  EXPECT_FALSE(node(x).parent);

  // Taken out, or its container closed, a node may go elsewhere, once.
  EXPECT_EQ(error_of("menu|remove", {{"rid", a}, {"item", b}}), "ok");
  EXPECT_EQ(error_of("menu|append", {{"rid", other}, {"items", {b}}}), "ok");
  // Closing b releases its child c without closing it, which is why c can be appended to a on the
  // next line.
  EXPECT_EQ(error_of("resources|close", {{"rid", b}}), "ok");
  EXPECT_EQ(error_of("menu|append", {{"rid", a}, {"items", {c}}}), "ok");
  // Removal by position answers with the id of the item taken out; c is now a's only child, hence
  // position 0.
  EXPECT_EQ(made("menu|remove_at", {{"rid", a}, {"position", 0}}), c);
  EXPECT_EQ(error_of("menu|append", {{"rid", menu}, {"items", {c}}}), "ok");
}

TEST_F(Handlers, MenusNestNoDeeperThanTheCapHoweverTheyAreJoined) {
  // Two chains of 20 submenus; joining them would make 40 levels.
  auto chain = [&] {
    std::vector<ResourceId> ids{submenu()};
    for (int i = 1; i < 20; ++i) {
      ids.push_back(submenu());
      // Each submenu goes into the one before it, so `ids[0]` is the outermost and every container
      // has a single child.
      EXPECT_EQ(error_of("menu|append", {{"rid", ids[i - 1]}, {"items", {ids[i]}}}), "ok");
    }
    return ids;
  };
  const std::vector<ResourceId> top = chain();
  const std::vector<ResourceId> bottom = chain();
  // 20 + 20 = 40 levels. The depth below the added item counts along with the depth above it, or
  // joining two chains would get past the cap.
  EXPECT_EQ(
      error_of("menu|append", {{"rid", top.back()}, {"items", {bottom.front()}}}),
      "resource id " + std::to_string(bottom.front()) + " would nest menus deeper than 32 levels");
  EXPECT_EQ(error_of("menu|append", {{"rid", top[5]}, {"items", {bottom[10]}}}),
            "resource id " + std::to_string(bottom[10]) + " is already in a menu");
  // Detaches the lower ten submenus, `bottom[10]` to `bottom[19]`, from their container.
  EXPECT_EQ(error_of("menu|remove_at", {{"rid", bottom[9]}, {"position", 0}}), "ok");
  // Now it fits: `top[5]` is on level 6 and ten more levels end at 16, within the 32 allowed.
  EXPECT_EQ(error_of("menu|append", {{"rid", top[5]}, {"items", {bottom[10]}}}), "ok");
  EXPECT_EQ(call("menu|get", {{"rid", top[0]}, {"id", ""}})->at("rid"), top[1]);
}

TEST_F(Handlers, IconsAreSharedWithTheImageAndCountedUntilTheLastUserGoes) {
  CommandState& state = fake_.commands;
  state.limits.image_bytes_per_webview = 16;  // two 2x1 images
  const ResourceId picture = image();
  const ResourceId first = item();
  const ResourceId second = made("menu|new", {{"kind", "normal"}, {"icon", picture}});
  ASSERT_EQ(error_of("menu|set_icon", {{"rid", first}, {"icon", picture}}), "ok");
  // A raw pointer kept only for comparison: both items must hold this very image, not an equal
  // copy.
  const RgbaImage* pixels = (*state.resources.get<ImageResource>(picture, ""))->image.get();
  EXPECT_EQ(node(first).icon.get(), pixels);
  EXPECT_EQ(node(second).icon.get(), pixels);

  // Fills the budget: 8 bytes for the shared picture, counted once despite its three users, and 8
  // for this one.
  image();
  const std::string full = "the images of web view `main` would take more than 16 bytes";
  EXPECT_EQ(error_of("image|new_rgba", {{"rgba", "AQIDBAUGBwg="}, {"width", 2}, {"height", 1}}),
            full);
  // Closing the image leaves its pixels with the two items.
  EXPECT_EQ(error_of("resources|close", {{"rid", picture}}), "ok");
  // The closed picture's 8 bytes still count, because both items keep the pixels alive.
  EXPECT_EQ(error_of("image|new_rgba", {{"rgba", "AQIDBAUGBwg="}, {"width", 2}, {"height", 1}}),
            full);
  EXPECT_EQ(error_of("menu|set_icon", {{"rid", first}, {"icon", nullptr}}), "ok");
  // Closing the second item drops the last user of the picture, and only now is there room for the
  // image made next.
  EXPECT_EQ(error_of("resources|close", {{"rid", second}}), "ok");
  image();
  // Another web view has its own budget.
  image("other");
}

TEST_F(Handlers, ImagesPerWebviewAreCapped) {
  fake_.commands.limits.images_per_webview = 2;
  const ResourceId first = image();
  image();
  // A single pixel, refused for the number of images and not for their size.
  EXPECT_EQ(error_of("image|new_rgba", {{"rgba", "AAAAAA=="}, {"width", 1}, {"height", 1}}),
            "too many images in web view `main` (at most 2)");
  EXPECT_EQ(error_of("resources|close", {{"rid", first}}), "ok");
  image();
}

TEST_F(Handlers, ListenersPerWebviewAreCappedAcrossEventAndAppEvents) {
  fake_.commands.limits.listeners_per_webview = 3;
  const json listen{{"event", "probe"}, {"handler", 5}};
  const ResourceId first = made("event|listen", listen);
  made("event|listen", listen);
  // The third listener, of the other kind. Both kinds draw on one allowance, so either command is
  // refused afterwards.
  made("app|register_listener", {{"event", "window-created"}, {"handler", 6}});
  const std::string full = "too many listeners in web view `main` (at most 3)";
  EXPECT_EQ(error_of("event|listen", listen), full);
  EXPECT_EQ(error_of("app|register_listener", {{"event", "window-created"}, {"handler", 6}}), full);
  // The cap is kept per web view: `other` may still listen while `main` is full.
  made("event|listen", listen, "other");
  EXPECT_EQ(error_of("event|unlisten", {{"event", "probe"}, {"id", first}}), "ok");
  made("event|listen", listen);
}

TEST_F(Handlers, PixelsTravelAsBase64BothWays) {
  // As a page's JSON arrives: non-negative numbers are unsigned.
  const ResourceId listed =
      made("image|new_rgba", json::parse(R"({"rgba": [1, 2, 3, 4, 5, 6, 7, 8], "width": 2,
                                              "height": 1})"));
  EXPECT_EQ(call("image|rgba", {{"rid", listed}}), json("AQIDBAUGBwg="));
  // The bytes 255, 0, 255, 0. Their text contains `/`, so the standard alphabet is needed and not
  // the URL-safe one.
  const ResourceId one =
      made("image|new_rgba", {{"rgba", "/wD/AA=="}, {"width", 1}, {"height", 1}});
  EXPECT_EQ(call("image|rgba", {{"rid", one}}), json("/wD/AA=="));

  const std::string refused = "argument `rgba` must be a list of bytes or a base64 string";
  // Only the one canonical spelling is accepted. `Bwh=` would decode to the same bytes as `Bwg=`,
  // but its unused low bits are not zero. The others have missing or surplus padding, a foreign
  // character, a line break, or text after the padding.
  for (const char* text : {"AQIDBAUGBw", "AQIDBAUGBw=", "AQIDBAUGBwh=", "AQIDBAUG*wg=",
                           "AQIDBAUG\nBwg=", "AQIDBAUGBw=g", "AQIDBAUGB==="}) {
    EXPECT_EQ(error_of("image|new_rgba", {{"rgba", text}, {"width", 2}, {"height", 1}}), refused)
        << text;
  }
}

CommandResult throws_bad_alloc(CommandCall&) { throw std::bad_alloc(); }
CommandResult throws_runtime_error(CommandCall&) { throw std::runtime_error("broken"); }
CommandResult throws_json_error(CommandCall& call) { return call.payload.at("missing"); }
// Not derived from `std::exception`, so a handler for that type alone would let it through; there
// is no message to pass on either.
CommandResult throws_int(CommandCall&) { throw 7; }

TEST_F(Handlers, EveryExceptionOfAHandlerBecomesAFailedCall) {
  const json payload = json::object();
  // The empty payload is what makes `at("missing")` throw in `throws_json_error`.
  CommandCall context{*fake_.app, fake_.commands, "main", "main", std::string(PAGE), payload};
  struct Case {
    CommandHandler handler;
    std::string_view error;
  };
  const Case cases[] = {
      {throws_bad_alloc, "out of memory"},
      {throws_runtime_error, "internal error: broken"},
      {throws_int, "internal error"},
  };
  for (const Case& test : cases) {
    CommandResult result = run_handler(test.handler, context);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().description, test.error);
  }
  // Kept out of the table because the rest of the message is the JSON library's own wording; only
  // the prefix is fixed here.
  CommandResult json_error = run_handler(throws_json_error, context);
  ASSERT_FALSE(json_error);
  EXPECT_TRUE(json_error.error().description.starts_with("invalid arguments: "))
      << json_error.error().description;
}

}  // namespace
}  // namespace platform
