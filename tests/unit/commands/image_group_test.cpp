// SPDX-License-Identifier: MIT
// The image group: images made from PNG bytes, PNG files and raw pixels, and
// what a page reads back.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_app.h"

namespace platform {
namespace {

using testing::FakeApp;

// A 2x1 PNG: a red pixel and a green one.
const std::vector<std::uint8_t> PNG = {
    137, 80, 78,  71,  13,  10,  26,  10, 0,   0,   0,   13,  73, 72,  68,  82, 0,   0,
    0,   2,  0,   0,   0,   1,   8,   6,  0,   0,   0,   244, 34, 127, 138, 0,  0,   0,
    14,  73, 68,  65,  84,  120, 156, 99, 248, 207, 192, 240, 31, 4,   1,   16, 248, 3,
    253, 78, 149, 193, 111, 0,   0,   0,  0,   73,  69,  78,  68, 174, 66,  96, 130};
// Makes images through the app's commands and compares what a page can read back, then checks that
// bad input is refused. A command that makes an image answers with a resource id, and `image|size`
// and `image|rgba` take that id, so the tests pass from the one to the other. Pixels are answered
// as base64 text, which is why the expected value has that form. Tests that need files write them
// under a folder named after the running test, and the fixture removes it at the end.
const std::string RED_GREEN = "/wAA/wD/AP8=";

// Byte lists as a page's JSON arrives: non-negative numbers are unsigned.
json list(std::string_view text) { return json::parse(text); }

class ImageGroup : public ::testing::Test {
 protected:
  // A destructor must not throw, so removal reports into an error code that is dropped. Tests that
  // wrote no file have no folder, and that is no failure.
  ~ImageGroup() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  std::string write(std::string_view name, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / name;
    // Binary mode keeps the 13 and 10 bytes of a PNG from being changed as line ends. The stream
    // is a temporary that closes at the end of the statement, so the file is complete before its
    // path is used.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  // What the image `made` reads back as: {size, rgba}.
  json read_back(const json& made) {
    // Size and pixels are compared together, since the same bytes could belong to another shape.
    return {app.ok("image|size", {{"rid", made}}), app.ok("image|rgba", {{"rid", made}})};
  }

  FakeApp app;
  // The test's name in the path keeps tests that run at the same time in separate processes from
  // removing each other's files.
  const std::filesystem::path folder =
      std::filesystem::path(::testing::TempDir()) /
      ("image_group_" +
       std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
};

TEST_F(ImageGroup, MakesImagesFromPngBytesFilesAndPixels) {
  const json expected = {{{"width", 2}, {"height", 1}}, RED_GREEN};
  EXPECT_EQ(read_back(app.ok("image|from_bytes", {{"bytes", PNG}})), expected);
  // The same PNG as base64 text, the second form in which `bytes` may be given.
  EXPECT_EQ(read_back(app.ok("image|from_bytes",
                             {{"bytes",
                               "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+"
                               "KAAAADklEQVR4nGP4z8DwHwQBEPgD/U6VwW8AAAAASUVORK5CYII="}})),
            expected);
  EXPECT_EQ(read_back(app.ok("image|from_path", {{"path", write("red_green.png", PNG)}})),
            expected);
  EXPECT_EQ(read_back(app.ok(
                "image|new_rgba",
                {{"rgba", list("[255, 0, 0, 255, 0, 255, 0, 255]")}, {"width", 2}, {"height", 1}})),
            expected);
  // The same eight bytes now form one column of two pixels: the shape comes from the arguments,
  // and 1 x 2 x 4 still matches the length.
  EXPECT_EQ(read_back(app.ok("image|new_rgba", {{"rgba", RED_GREEN}, {"width", 1}, {"height", 2}})),
            json({{{"width", 1}, {"height", 2}}, RED_GREEN}));
}

TEST_F(ImageGroup, RefusesWhatIsNoImageAndMakesNothing) {
  const std::string bytes_error = "argument `bytes` must be a list of bytes or a base64 string";
  // The limit is on the product: 4096 x 4096 is exactly 16777216, so 4097 x 4096 is refused
  // although neither side is large by itself.
  const std::string extent_error =
      "an image needs a width and height of at least 1 and at most 16777216 pixels";
  const std::string missing = (folder / "missing.png").string();
  // Writing this file also creates `folder`, so the case that passes the folder as a path meets an
  // existing directory, not a missing one.
  const std::string text_file = write("text.png", {'h', 'e', 'l', 'l', 'o'});
  struct Case {
    std::string_view command;
    json payload;
    std::string error;  // empty: any error
  };
  // List entries must be whole numbers from 0 to 255: 256, -1 and 137.0 are refused. The extent
  // cases pass no pixels yet get the extent message, so that check comes before the byte count.
  // The count must match exactly: one pixel takes 4 bytes, and both 8 and 3 are refused.
  const Case cases[] = {
      {"image|from_bytes", json::object(), bytes_error},
      {"image|from_bytes", {{"bytes", 137}}, bytes_error},
      {"image|from_bytes", {{"bytes", list("[137, 256]")}}, bytes_error},
      {"image|from_bytes", {{"bytes", list("[137, -1]")}}, bytes_error},
      {"image|from_bytes", {{"bytes", list("[137.0]")}}, bytes_error},
      {"image|from_bytes", {{"bytes", "iVBORw0KGgo*"}}, bytes_error},
      {"image|from_bytes", {{"bytes", json::array()}}, ""},
      {"image|from_bytes", {{"bytes", list("[71, 73, 70, 56, 57, 97]")}}, ""},
      {"image|from_path", json::object(), "missing argument `path`"},
      {"image|from_path", {{"path", missing}}, "`" + missing + "` is not a file"},
      {"image|from_path", {{"path", folder.string()}}, "`" + folder.string() + "` is not a file"},
      {"image|from_path", {{"path", text_file}}, ""},
      {"image|new_rgba", {{"rgba", "AAAAAA=="}, {"height", 1}}, "missing argument `width`"},
      {"image|new_rgba",
       {{"rgba", "AAAAAA=="}, {"width", 1}, {"height", -1}},
       "argument `height` must be a non-negative integer"},
      {"image|new_rgba", {{"rgba", ""}, {"width", 0}, {"height", 1}}, extent_error},
      {"image|new_rgba", {{"rgba", ""}, {"width", 1}, {"height", 0}}, extent_error},
      {"image|new_rgba", {{"rgba", ""}, {"width", 4097}, {"height", 4096}}, extent_error},
      {"image|new_rgba", {{"rgba", ""}, {"width", 4294967296}, {"height", 1}}, extent_error},
      {"image|new_rgba",
       {{"width", 1}, {"height", 1}},
       "argument `rgba` must be a list of bytes or a base64 string"},
      {"image|new_rgba",
       {{"rgba", RED_GREEN}, {"width", 1}, {"height", 1}},
       "`rgba` must hold 4 bytes for each of the 1 pixels"},
      {"image|new_rgba",
       {{"rgba", list("[1, 2, 3]")}, {"width", 1}, {"height", 1}},
       "`rgba` must hold 4 bytes for each of the 1 pixels"},
  };
  for (const Case& c : cases) {
    // Where the table leaves the message empty, the decoder's wording is left open and any refusal
    // will do.
    const std::string error = app.error(c.command, c.payload);
    if (c.error.empty()) {
      EXPECT_NE(error, "ok") << c.command << " " << c.payload.dump();
    } else {
      EXPECT_EQ(error, c.error) << c.command << " " << c.payload.dump();
    }
  }
  // A refused command must leave no resource behind, for the page got no id with which to close
  // it.
  EXPECT_TRUE(app.commands.resources.all().empty());
}

TEST_F(ImageGroup, ReadsOnlyImagesThatAreThere) {
  const json image = app.ok("image|new_rgba", {{"rgba", "AAAAAA=="}, {"width", 1}, {"height", 1}});
  // Menus and images draw ids from the same table, so a live id of the wrong type must be told
  // apart from an unknown one.
  const json menu = app.ok("menu|new", {{"kind", "menu"}});
  struct Case {
    json rid;
    std::string error;
  };
  // 4294967296 is 2^32; the message must show it whole, not wrapped to 0 by a narrower id type.
  const Case cases[] = {
      {menu, "resource id " + menu.dump() + " is not an image"},
      {99, "resource id 99 not found"},
      {0, "resource id 0 not found"},
      {4294967296, "resource id 4294967296 not found"},
      {"1", "argument `rid` must be a non-negative integer"},
  };
  for (const Case& c : cases) {
    for (std::string_view command : {"image|size", "image|rgba"}) {
      EXPECT_EQ(app.error(command, {{"rid", c.rid}}), c.error) << command << " " << c.rid;
    }
  }
  EXPECT_EQ(app.error("image|size", json::object()), "missing argument `rid`");
  // Closing frees the id at once: the next read gets the answer for an unknown id.
  app.ok("resources|close", {{"rid", image}});
  EXPECT_EQ(app.error("image|rgba", {{"rid", image}}),
            "resource id " + image.dump() + " not found");
}

}  // namespace
}  // namespace platform
