// SPDX-License-Identifier: MIT
#include "platform/paste.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

TEST(PastedImage, OnlyTheUsersEmptyPasteInTheTrustedTopDocumentGetsTheClipboardsImage) {
  using Targets = std::vector<std::string>;
  struct Case {
    const char* what;
    Targets targets;
    bool user_paste;
    LoadFrame frame;
    bool trusted;
    bool engine_gave_data;
    const char* target;  // nullptr: no image
  };
  const Targets screenshot{"TIMESTAMP", "TARGETS", "MULTIPLE", "image/png"};
  const Case cases[] = {
      {"a screenshot", screenshot, true, LoadFrame::Main, true, false, "image/png"},
      {"PNG before the others, whatever the clipboard's order",
       {"image/bmp", "image/jpeg", "image/png", "image/gif"},
       true,
       LoadFrame::Main,
       true,
       false,
       "image/png"},
      {"a JPEG as it is",
       {"image/bmp", "image/jpeg"},
       true,
       LoadFrame::Main,
       true,
       false,
       "image/jpeg"},
      {"a format the page could not read",
       {"image/bmp", "image/x-icon"},
       true,
       LoadFrame::Main,
       true,
       false,
       nullptr},
      {"a name that only starts like an image type",
       {"image/png-ish", "image/pngx"},
       true,
       LoadFrame::Main,
       true,
       false,
       nullptr},
      {"text", {"UTF8_STRING", "text/plain"}, true, LoadFrame::Main, true, false, nullptr},
      {"an empty clipboard", {}, true, LoadFrame::Main, true, false, nullptr},
      {"the engine gave the page something (markup beside the image)", screenshot, true,
       LoadFrame::Main, true, true, nullptr},
      {"a script's paste", screenshot, false, LoadFrame::Main, true, false, nullptr},
      {"a document that is not the service", screenshot, true, LoadFrame::Main, false, false,
       nullptr},
      {"a frame", screenshot, true, LoadFrame::Sub, true, false, nullptr},
      {"a frame the engine cannot name", screenshot, true, LoadFrame::Unknown, true, false,
       nullptr},
  };
  for (const Case& c : cases) {
    const auto image = pasted_image({.user_paste = c.user_paste,
                                     .frame = c.frame,
                                     .document_trusted = c.trusted,
                                     .engine_gave_data = c.engine_gave_data,
                                     .clipboard_targets = c.targets});
    if (c.target == nullptr) {
      EXPECT_FALSE(image) << c.what;
    } else {
      ASSERT_TRUE(image) << c.what;
      EXPECT_EQ(image->target, c.target) << c.what;
      // Named as Chromium names it: "image" and the type's extension.
      EXPECT_EQ(image->file_name, "image." + image->target.substr(6)) << c.what;
    }
  }
}

TEST(PastedImage, OnlyBytesThatStartAsTheirTypeAndFitGoToThePage) {
  const std::string png_signature = "\x89PNG\r\n\x1a\n";
  struct Case {
    const char* what;
    const char* target;
    std::string bytes;
    bool fits;
  };
  const Case cases[] = {
      {"a PNG", "image/png", png_signature + "IHDR", true},
      {"nothing read", "image/png", "", false},
      {"a PNG's signature cut short", "image/png", png_signature.substr(0, 7), false},
      {"something else under the PNG's name", "image/png", "GIF89a", false},
      {"a JPEG", "image/jpeg", "\xff\xd8\xff\xe0", true},
      {"a GIF", "image/gif", "GIF89a", true},
      {"a type the shell never asks for", "image/bmp", "BM", false},
      {"the largest image", "image/png",
       png_signature + std::string(MAX_PASTED_IMAGE_BYTES - png_signature.size(), '\0'), true},
      {"one byte more", "image/png",
       png_signature + std::string(MAX_PASTED_IMAGE_BYTES - png_signature.size() + 1, '\0'), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pasted_image_fits({c.target, "image"}, c.bytes), c.fits) << c.what;
}

}  // namespace
}  // namespace platform
