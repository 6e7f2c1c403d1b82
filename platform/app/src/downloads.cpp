// SPDX-License-Identifier: MIT
#include "platform/downloads.h"

#include <cstdio>
#include <initializer_list>
#include <utility>

#include "platform/file_name.h"
#include "platform/words.h"

namespace platform {

std::string byte_size_text(std::uint64_t bytes) {
  if (bytes < 1000) {
    return fill_places(tr_plural("{n} byte", "{n} bytes", static_cast<unsigned long>(bytes)),
                       {{"n", std::to_string(bytes)}});
  }
  static constexpr const char* UNITS[] = {"kB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1000;
  std::size_t unit = 0;
  // 999.95 would print as "1000.0".
  while (value >= 999.95 && unit + 1 < std::size(UNITS)) {
    value /= 1000;
    ++unit;
  }
  char number[32];
  std::snprintf(number, sizeof number, "%.1f", value);
  return std::string(number) + " " + UNITS[unit];
}

std::string download_progress_text(std::string_view file_name, std::uint64_t received,
                                   std::optional<std::uint64_t> total) {
  const std::string got = byte_size_text(received);
  if (!total || *total == 0) {
    return fill_places(tr("Downloading {name}: {received}"),
                       {{"name", file_name}, {"received", got}});
  }
  return fill_places(tr("Downloading {name}: {received} of {total}"),
                     {{"name", file_name}, {"received", got}, {"total", byte_size_text(*total)}});
}

std::optional<double> download_fraction(std::uint64_t received,
                                        std::optional<std::uint64_t> total) {
  if (!total || *total == 0) return std::nullopt;
  if (received >= *total) return 1.0;
  return static_cast<double>(received) / static_cast<double>(*total);
}

bool download_cut_short(std::uint64_t received, std::optional<std::uint64_t> total) {
  return total && received < *total;
}

DownloadNotice download_done_notice(std::string_view file_name) {
  return {fill_places(tr("Downloaded {name}"), {{"name", file_name}}),
          {{tr("_Open"), NoticeAction::OpenFile},
           {tr("Show in _Folder"), NoticeAction::ShowInFolder},
           {tr("_Close"), NoticeAction::Dismiss}},
          false};
}

DownloadNotice download_failed_notice(std::string_view file_name, DownloadFailure why) {
  const char* reason = nullptr;
  switch (why) {
    case DownloadFailure::FolderNotWritable:
      reason = tr("Could not save {name}: the folder cannot be written to.");
      break;
    case DownloadFailure::DiskFull:
      reason = tr("Could not save {name}: the disk is full.");
      break;
    case DownloadFailure::Network:
      reason = tr("Could not download {name}: the connection was lost.");
      break;
    case DownloadFailure::Other:
      reason = tr("Could not download {name}.");
      break;
  }
  return {
      fill_places(reason, {{"name", file_name}}), {{tr("_Close"), NoticeAction::Dismiss}}, true};
}

std::filesystem::path download_folder(const std::optional<std::filesystem::path>& desktop_named,
                                      const std::filesystem::path& home, bool downloads_exists) {
  if (desktop_named && !desktop_named->empty()) return *desktop_named;
  return downloads_exists ? home / "Downloads" : home;
}

std::string print_file_name(std::string_view page_title) {
  std::string name = safe_file_name(page_title);
  if (page_title.find_first_not_of(" \t\r\n.") == std::string_view::npos) name = tr("page");
  return name + ".pdf";
}

}  // namespace platform
