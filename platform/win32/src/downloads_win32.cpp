// SPDX-License-Identifier: MIT
// Downloads of the WebView2 binding: the gate's decision, then the save
// dialog, then the operation watched until it ends.
#include <algorithm>

#include "webview_win32.h"

#include "platform/diagnostic.h"
#include "platform/file_name.h"

namespace platform::win32 {
namespace {

// The file name part of a path the engine proposes.
std::string file_name_of(std::wstring_view path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return narrow(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
}

// The request among `requests` for the download `operation`.
template <class Requests>
auto find_request(Requests& requests, ICoreWebView2DownloadOperation* operation) {
  return std::ranges::find_if(requests, [operation](const auto& request) {
    ComPtr<ICoreWebView2DownloadOperation> asks;
    request.args->get_DownloadOperation(&asks);
    return asks.Get() == operation;
  });
}

}  // namespace

HRESULT WebView2Engine::download_starting(ICoreWebView2DownloadStartingEventArgs* args) {
  ComPtr<ICoreWebView2DownloadOperation> operation;
  CoText uri;
  if (FAILED(args->get_DownloadOperation(&operation)) || !operation ||
      FAILED(operation->get_Uri(uri.put())) || !uri.get()) {
    return args->put_Cancel(TRUE);
  }
  const std::string url = uri.utf8();
  for (auto& [id, navigation] : navigations_) {
    if (navigation.uri == url) navigation.became = Became::Download;
  }
  // The runtime may end the navigation before it reports the download, so
  // the facts come from the navigations that started lately.
  DownloadFacts facts{.url = url,
                      .top_document_url = page_url_,
                      .user_gesture = false,
                      .fetch_dest = std::nullopt,
                      .top_document_trusted = options_.events->document_trusted(page_url_)};
  for (const Started& started : recent_) {
    if (started.uri != url) continue;
    facts.user_gesture = facts.user_gesture || started.user_initiated;
    if (started.top_level) facts.fetch_dest = "document";
  }
  const DownloadId id = ++last_download_id_;
  const DownloadDecision decision =
      creating_ ? DownloadDecision::RefuseDialogOpen : downloads_.request(facts, id);
  if (decision != DownloadDecision::Ask && decision != DownloadDecision::Queue) {
    note_refused_download();
    return args->put_Cancel(TRUE);
  }
  CoText path;
  args->get_ResultFilePath(path.put());
  std::string name = safe_file_name(file_name_of(path.get() ? path.get() : L""));
  ComPtr<ICoreWebView2Deferral> deferral;
  HRESULT hr = args->put_Handled(TRUE);
  if (const auto holding = holding_path(name, id); SUCCEEDED(hr) && holding) {
    hr = args->put_ResultFilePath(holding->c_str());
  }
  if (SUCCEEDED(hr)) hr = args->GetDeferral(&deferral);
  if (FAILED(hr) || !deferral) {
    if (decision == DownloadDecision::Ask) {
      save_next();
    } else {
      downloads_.forget(id);
    }
    return args->put_Cancel(TRUE);
  }
  // One that waits its turn is watched too: the runtime goes on receiving it.
  watch_download(operation, name);
  SaveRequest request{args, std::move(deferral), std::move(name), id};
  if (decision == DownloadDecision::Queue) {
    queued_.push_back(std::move(request));
    return S_OK;
  }
  save_ = std::move(request);
  PostMessageW(tasks_, MSG_DIALOGS, 0, 0);
  return S_OK;
}

void WebView2Engine::save_next() {
  if (closing() || browser_failed_) cancel_queued_downloads();
  while (const std::optional<DownloadId> next = downloads_.dialog_closed()) {
    const auto found = std::ranges::find(queued_, *next, &SaveRequest::id);
    if (found == queued_.end()) continue;
    save_ = std::move(*found);
    queued_.erase(found);
    PostMessageW(tasks_, MSG_DIALOGS, 0, 0);
    return;
  }
}

void WebView2Engine::cancel_queued_downloads() {
  // Completing a deferral may raise the download's events at once.
  std::deque<SaveRequest> queued = std::move(queued_);
  queued_.clear();
  for (SaveRequest& request : queued) {
    downloads_.forget(request.id);
    ComPtr<ICoreWebView2DownloadOperation> operation;
    if (SUCCEEDED(request.args->get_DownloadOperation(&operation)) && operation) {
      unwatch_download(operation.Get());
    }
    request.args->put_Cancel(TRUE);
    request.deferral->Complete();
  }
}

std::optional<std::wstring> WebView2Engine::holding_path(const std::string& name, DownloadId id) {
  if (!options_.user_data_folder) return std::nullopt;
  // Unique, so that the data of a download still under way is never
  // overwritten, even by one of the same name started with it; the runtime
  // makes the folder.
  return (*options_.user_data_folder / L"downloads" /
          (std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(id) + L"-" + widen(name)))
      .wstring();
}

void WebView2Engine::watch_download(ComPtr<ICoreWebView2DownloadOperation> operation,
                                    std::string name) {
  WatchedDownload watched{operation, {}, {}, std::move(name)};
  auto bytes = make_handler<ICoreWebView2BytesReceivedChangedEventHandler>(
      [this, gone = gone_](ICoreWebView2DownloadOperation*, IUnknown*) {
        if (!*gone) download_progress();
        return S_OK;
      });
  auto state = make_handler<ICoreWebView2StateChangedEventHandler>(
      [this, gone = gone_](ICoreWebView2DownloadOperation* sender, IUnknown*) {
        if (!*gone) download_state_changed(sender);
        return S_OK;
      });
  // Without the state the end could not be told: it is still saved, as asked.
  if (FAILED(operation->add_StateChanged(state.Get(), &watched.state))) return;
  operation->add_BytesReceivedChanged(bytes.Get(), &watched.bytes);
  watched_.push_back(std::move(watched));
  download_progress();
}

void WebView2Engine::download_progress() {
  INT64 received = 0;
  INT64 total = 0;
  for (const WatchedDownload& watched : watched_) {
    INT64 got = 0;
    INT64 expected = -1;
    watched.operation->get_BytesReceived(&got);
    watched.operation->get_TotalBytesToReceive(&expected);
    received += std::max<INT64>(got, 0);
    total = (expected < 0 || total < 0) ? -1 : total + expected;
  }
  show_progress(!watched_.empty(), received, total);
}

void WebView2Engine::download_state_changed(ICoreWebView2DownloadOperation* operation) {
  const auto found = std::ranges::find_if(
      watched_, [&](const WatchedDownload& w) { return w.operation.Get() == operation; });
  if (found == watched_.end()) return;
  const std::string name = found->name;
  COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
  if (FAILED(operation->get_State(&state))) return;
  if (state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) {
    download_progress();
    return;
  }
  if (state == COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED) {
    operation->get_InterruptReason(&reason);
    switch (reason) {
      // The runtime resumes these by itself ("may automatically resume").
      case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_NO_RANGE:
      case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_HASH_MISMATCH:
      case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_SHORT:
      case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_PAUSED:
        download_progress();
        return;
      default:
        break;
    }
  }
  CoText path;
  operation->get_ResultFilePath(path.put());
  DownloadEnd end{name, path.utf8(), std::nullopt};
  if (state == COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED) end.why = reason;
  unwatch_download(operation);
  download_progress();
  // Ended before its turn: the user was never asked, and is not told.
  if (const auto waiting = find_request(queued_, operation); waiting != queued_.end()) {
    SaveRequest request = std::move(*waiting);
    queued_.erase(waiting);
    downloads_.forget(request.id);
    request.args->put_Cancel(TRUE);
    request.deferral->Complete();
    return;
  }
  // Cancelled in the save dialog, or the window goes: nothing to tell.
  if (reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED ||
      reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_SHUTDOWN) {
    return;
  }
  show_download_notice(end);
}

void WebView2Engine::unwatch_download(ICoreWebView2DownloadOperation* operation) {
  const auto found = std::ranges::find_if(
      watched_, [&](const WatchedDownload& w) { return w.operation.Get() == operation; });
  if (found == watched_.end()) return;
  operation->remove_BytesReceivedChanged(found->bytes);
  operation->remove_StateChanged(found->state);
  watched_.erase(found);
}

void WebView2Engine::downloads_lost() {
  cancel_queued_downloads();
  ComPtr<ICoreWebView2DownloadOperation> asked;  // still in the save dialog: only cancelled
  if (save_) save_->args->get_DownloadOperation(&asked);
  std::vector<WatchedDownload> lost = std::move(watched_);
  watched_.clear();
  for (const WatchedDownload& watched : lost) {
    if (watched.operation == asked) continue;
    show_download_notice(
        {watched.name, {}, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_DOWNLOAD_PROCESS_CRASHED});
  }
  download_progress();
}

unsigned WebView2Engine::running_downloads() const {
  // A download leaves the watch when it ends; one the runtime resumes by itself
  // stays. Those waiting for their turn the user has not let go on yet.
  return static_cast<unsigned>(std::ranges::count_if(watched_, [this](const WatchedDownload& w) {
    return find_request(queued_, w.operation.Get()) == queued_.end();
  }));
}

void WebView2Engine::note_refused_download() {
  const std::uint64_t refused = downloads_.refused();
  if (refused == 0 || (refused & (refused - 1)) != 0) return;
  diagnostic("platform: refused a download (" + std::to_string(refused) + " so far)");
}

}  // namespace platform::win32
