// SPDX-License-Identifier: MIT
#include "platform/file_name.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// Checks how a suggested download name is reduced to one plain name: folders are dropped, outer
// dots and spaces trimmed, unfit bytes replaced, and `download` is used when nothing is left.
// Names over the byte limit are shortened without splitting a character.
struct NameCase {
  std::string suggested;
  std::string offered;
};

TEST(SafeFileName, OffersOnePlainName) {
  // Replacement goes byte by byte: the three bytes of an encoded surrogate, or of the override
  // character, become three underscores.
  const NameCase cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\start.bat", "start.bat"},
      {"dir/", "download"},
      {"", "download"},
      {"...", "download"},
      {" . hidden", "hidden"},
      {"name. . ", "name"},
      {"a\nb\tc\x7f.txt", "a_b_c_.txt"},
      {"bad\xff\xfeutf8.txt", "bad__utf8.txt"},
      {"\xed\xa0\x80surrogate", "___surrogate"},
      {"overlong\xc0\xaf.txt", "overlong__.txt"},
      {"invoice\xe2\x80\xae"
       "fdp.exe",
       "invoice___fdp.exe"},  // right-to-left override
      {"r\xc3\xa9sum\xc3\xa9 \xe6\x96\x87\xe4\xbb\xb6.txt",
       "r\xc3\xa9sum\xc3\xa9 \xe6\x96\x87\xe4\xbb\xb6.txt"},
  };
  for (const auto& [suggested, offered] : cases) {
    EXPECT_EQ(safe_file_name(suggested), offered) << suggested;
  }
}

TEST(SafeFileName, LongNamesAreCutOnACharacterAndKeepTheirExtension) {
  std::string long_name;
  for (int i = 0; i < 150; ++i) long_name += "\xe6\x96\x87";  // 450 bytes
  const std::string with_extension = safe_file_name(long_name + ".tar.gz");
  EXPECT_LE(with_extension.size(), MAX_FILE_NAME_BYTES);
  EXPECT_TRUE(with_extension.ends_with(".gz")) << with_extension;
  // Without the 3 bytes of `.gz` only 3-byte characters remain, so a remainder would mean a split
  // one.
  EXPECT_EQ((with_extension.size() - 3) % 3, 0u);  // whole characters only

  const std::string plain = safe_file_name(long_name);
  EXPECT_LE(plain.size(), MAX_FILE_NAME_BYTES);
  EXPECT_EQ(plain.size() % 3, 0u);
  // With single-byte characters the cut can land exactly on the limit.
  EXPECT_EQ(safe_file_name(std::string(500, 'x') + ".a-very-long-extension-part").size(),
            MAX_FILE_NAME_BYTES);
}

}  // namespace
}  // namespace platform
