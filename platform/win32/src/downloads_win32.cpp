// SPDX-License-Identifier: MIT
// Downloads of the WebView2 binding: the gate's decision, then the save dialog.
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
  if (creating_ || downloads_.request(facts) != DownloadDecision::Ask) {
    note_refused_download();
    return args->put_Cancel(TRUE);
  }
  CoText path;
  args->get_ResultFilePath(path.put());
  ComPtr<ICoreWebView2Deferral> deferral;
  HRESULT hr = args->put_Handled(TRUE);
  if (SUCCEEDED(hr)) hr = args->GetDeferral(&deferral);
  if (FAILED(hr) || !deferral) {
    downloads_.dialog_closed();
    return args->put_Cancel(TRUE);
  }
  save_ = SaveRequest{args, std::move(deferral),
                      safe_file_name(file_name_of(path.get() ? path.get() : L""))};
  PostMessageW(tasks_, MSG_DIALOGS, 0, 0);
  return S_OK;
}

void WebView2Engine::note_refused_download() {
  const std::uint64_t refused = downloads_.refused();
  if (refused == 0 || (refused & (refused - 1)) != 0) return;
  diagnostic("platform: refused a download (" + std::to_string(refused) + " so far)");
}

}  // namespace platform::win32
