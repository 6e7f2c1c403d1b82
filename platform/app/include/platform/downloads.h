// SPDX-License-Identifier: MIT
// What the user sees of files the shell saves: a download's progress line,
// the notice when it is done or failed, the folder a save dialog starts in
// and the name a page printed to a file gets. Pure, so that every backend
// shows the same words; the backend draws them and carries out the actions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A byte count for people: "812 bytes", "12.3 MB" (decimal units).
std::string byte_size_text(std::uint64_t bytes);

// The line shown while a download runs; `total` where the server told it.
std::string download_progress_text(std::string_view file_name, std::uint64_t received,
                                   std::optional<std::uint64_t> total);

// The fraction done, for a progress bar; nothing while the total is unknown.
std::optional<double> download_fraction(std::uint64_t received, std::optional<std::uint64_t> total);

// Whether a download the engine reports done got less than the server
// announced: a connection that ended early is not a finished file.
bool download_cut_short(std::uint64_t received, std::optional<std::uint64_t> total);

// Why a download did not end in a file.
enum class DownloadFailure : std::uint8_t {
  FolderNotWritable,
  DiskFull,
  Network,
  Other,
};

enum class NoticeAction : std::uint8_t { OpenFile, ShowInFolder, Dismiss };

struct NoticeButton {
  std::string label;  // "_" before the access key, as GTK writes it
  NoticeAction action;
};

// A one-line notice inside the window.
struct DownloadNotice {
  std::string text;
  std::vector<NoticeButton> buttons;  // in the order shown
  bool failed = false;
};

DownloadNotice download_done_notice(std::string_view file_name);
DownloadNotice download_failed_notice(std::string_view file_name, DownloadFailure why);

// Where a save dialog starts: the user's download folder where the desktop
// names one, else ~/Downloads where it exists, else the home folder.
std::filesystem::path download_folder(const std::optional<std::filesystem::path>& desktop_named,
                                      const std::filesystem::path& home, bool downloads_exists);

// The file a page is printed to: its title as a plain file name, ".pdf".
std::string print_file_name(std::string_view page_title);

}  // namespace platform
