// SPDX-License-Identifier: MIT
#include "platform/downloads.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/uploads.h"

namespace platform {
namespace {

TEST(DownloadWords, ProgressSizesFractionsAndEndingEarly) {
  struct Case {
    std::uint64_t received;
    std::optional<std::uint64_t> total;
    const char* text;
    std::optional<double> fraction;
    bool cut_short;  // if the engine reports it done now
  };
  const Case cases[] = {
      {0, std::nullopt, "Downloading a.zip: 0 bytes", std::nullopt, false},
      {1, 1, "Downloading a.zip: 1 byte of 1 byte", 1.0, false},
      {999, 0, "Downloading a.zip: 999 bytes", std::nullopt, false},  // a length of 0 tells nothing
      {1000, 300'000'000, "Downloading a.zip: 1.0 kB of 300.0 MB", 1000.0 / 300'000'000, true},
      {12'345'678, 300'000'000, "Downloading a.zip: 12.3 MB of 300.0 MB", 12'345'678.0 / 3e8, true},
      {999'960, std::nullopt, "Downloading a.zip: 1.0 MB", std::nullopt, false},  // not "1000.0 kB"
      {5'000'000'000'000'000, 5, "Downloading a.zip: 5000.0 TB of 5 bytes", 1.0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(download_progress_text("a.zip", c.received, c.total), c.text) << c.received;
    const auto fraction = download_fraction(c.received, c.total);
    ASSERT_EQ(fraction.has_value(), c.fraction.has_value()) << c.received;
    if (fraction) {
      EXPECT_DOUBLE_EQ(*fraction, *c.fraction) << c.received;
    }
    EXPECT_EQ(download_cut_short(c.received, c.total), c.cut_short) << c.received;
  }
}

TEST(DownloadWords, DoneOffersTheFileAndFailedSaysWhy) {
  const DownloadNotice done = download_done_notice("report {name}.txt");
  EXPECT_EQ(done.text, "Downloaded report {name}.txt") << "a name is filled in once, as it is";
  ASSERT_EQ(done.buttons.size(), 3U);
  EXPECT_EQ(done.buttons[0].action, NoticeAction::OpenFile);
  EXPECT_EQ(done.buttons[1].action, NoticeAction::ShowInFolder);
  EXPECT_FALSE(done.failed);

  const std::pair<DownloadFailure, const char*> failures[] = {
      {DownloadFailure::FolderNotWritable,
       "Could not save a.zip: the folder cannot be written to."},
      {DownloadFailure::DiskFull, "Could not save a.zip: the disk is full."},
      {DownloadFailure::Network, "Could not download a.zip: the connection was lost."},
      {DownloadFailure::Other, "Could not download a.zip."},
  };
  for (const auto& [why, text] : failures) {
    const DownloadNotice failed = download_failed_notice("a.zip", why);
    EXPECT_EQ(failed.text, text);
    EXPECT_TRUE(failed.failed);
    ASSERT_EQ(failed.buttons.size(), 1U) << "a failed download has no file to open";
    EXPECT_EQ(failed.buttons[0].action, NoticeAction::Dismiss);
  }
}

TEST(DownloadFolder, TheDesktopsNameElseDownloadsElseHome) {
  const std::filesystem::path home = "/home/ada";
  EXPECT_EQ(download_folder("/data/incoming", home, true), "/data/incoming");
  EXPECT_EQ(download_folder(std::nullopt, home, true), "/home/ada/Downloads");
  EXPECT_EQ(download_folder(std::filesystem::path(), home, true), "/home/ada/Downloads");
  EXPECT_EQ(download_folder(std::nullopt, home, false), "/home/ada");
}

TEST(PrintFileName, ThePageTitleAsAPlainName) {
  const std::pair<const char*, const char*> cases[] = {
      {"Quarterly report", "Quarterly report.pdf"},
      {"../../.bashrc", "bashrc.pdf"},
      {"a/b: c", "b: c.pdf"},
      {"", "page.pdf"},
      {" . ", "page.pdf"},
  };
  for (const auto& [title, name] : cases) EXPECT_EQ(print_file_name(title), name) << title;
}

TEST(UploadFilter, ExtensionsBecomePatternsMimeTypesStay) {
  struct Case {
    const char* accept;
    std::vector<std::string> patterns;
    std::vector<std::string> mime_types;
    const char* name;
  };
  const Case cases[] = {
      {".pdf,image/*", {"*.[pP][dD][fF]"}, {"image/*"}, ".pdf, image/*"},
      {" .PDF , .docx ", {"*.[pP][dD][fF]", "*.[dD][oO][cC][xX]"}, {}, ".PDF, .docx"},
      {".tar.gz", {"*.[tT][aA][rR].[gG][zZ]"}, {}, ".tar.gz"},
      {"Application/PDF", {}, {"application/pdf"}, "application/pdf"},
      {"", {}, {}, ""},
      // Left out: no type, a wildcard type, a bare dot, a pattern in disguise, words.
      {"image/,*/*,.,.p*f,.p[d]f,pdf, ,", {}, {}, ""},
  };
  for (const Case& c : cases) {
    const UploadFilter filter = upload_filter(c.accept);
    EXPECT_EQ(filter.patterns, c.patterns) << c.accept;
    EXPECT_EQ(filter.mime_types, c.mime_types) << c.accept;
    EXPECT_EQ(filter.name, c.name) << c.accept;
    EXPECT_EQ(filter.empty(), c.patterns.empty() && c.mime_types.empty()) << c.accept;
  }
}

}  // namespace
}  // namespace platform
