// SPDX-License-Identifier: MIT
// A page that stopped answering: when to ask, and ending its render process.
#include <algorithm>

#include "webview_win32.h"

#include "question_win32.h"

namespace platform::win32 {

void WebView2Engine::hang_action(HangWatch::Action action) {
  switch (action) {
    case HangWatch::Action::None:
      break;
    case HangWatch::Action::Ask:
      hang_ask_ = true;
      PostMessageW(tasks_, MSG_DIALOGS, 0, 0);
      break;
    case HangWatch::Action::Dismiss:
      hang_ask_ = false;
      hang_answered_ = true;
      close_question(hang_dialog_);
      break;
  }
  schedule_hang_check();
}

void WebView2Engine::schedule_hang_check() {
  KillTimer(tasks_, HANG_TIMER);
  const auto next = hang_.next_check();
  if (!next) return;
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
      *next - std::chrono::steady_clock::now());
  SetTimer(tasks_, HANG_TIMER,
           static_cast<UINT>(std::max<long long>(wait.count(), USER_TIMER_MINIMUM)), nullptr);
}

void WebView2Engine::end_hung_renderer() { end_renderer_found(nullptr, 0, 0); }

void WebView2Engine::end_renderer_found(std::shared_ptr<OwnedHandle> held, INT32 held_pid,
                                        int lookups) {
  if (!webview_) return;  // none since a failed re-creation: the next one loads the page
  ComPtr<ICoreWebView2Environment13> environment13;
  ComPtr<ICoreWebView2_20> webview20;
  UINT32 main_frame = 0;
  if (!environment_ || FAILED(environment_.As(&environment13)) || FAILED(webview_.As(&webview20)) ||
      FAILED(webview20->get_FrameId(&main_frame))) {
    webview_->Reload();
    return;
  }
  auto handler = make_handler<ICoreWebView2GetProcessExtendedInfosCompletedHandler>(
      [this, gone = gone_, generation = environment_generation_, main_frame, held, held_pid,
       lookups](HRESULT hr, ICoreWebView2ProcessExtendedInfoCollection* infos) {
        // Made again meanwhile: the snapshot is of processes that are gone.
        if (*gone || generation != environment_generation_ || !webview_) return S_OK;
        const std::optional<INT32> pid =
            SUCCEEDED(hr) && infos ? renderer_of(infos, main_frame) : std::nullopt;
        if (pid && held && *pid == held_pid &&
            WaitForSingleObject(held->get(), 0) == WAIT_TIMEOUT &&
            TerminateProcess(held->get(), 1)) {
          return S_OK;
        }
        if (pid && lookups + 1 < MAX_RENDERER_LOOKUPS) {
          auto opened = std::make_shared<OwnedHandle>(
              OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(*pid)));
          if (*opened) {
            end_renderer_found(std::move(opened), *pid, lookups + 1);
            return S_OK;
          }
        }
        webview_->Reload();
        return S_OK;
      });
  if (FAILED(environment13->GetProcessExtendedInfos(handler.Get()))) webview_->Reload();
}

std::optional<INT32> WebView2Engine::renderer_of(ICoreWebView2ProcessExtendedInfoCollection* infos,
                                                 UINT32 frame_id) {
  UINT32 count = 0;
  infos->get_Count(&count);
  for (UINT32 i = 0; i < count; ++i) {
    ComPtr<ICoreWebView2ProcessExtendedInfo> info;
    ComPtr<ICoreWebView2ProcessInfo> process;
    COREWEBVIEW2_PROCESS_KIND kind = COREWEBVIEW2_PROCESS_KIND_BROWSER;
    if (FAILED(infos->GetValueAtIndex(i, &info)) || !info ||
        FAILED(info->get_ProcessInfo(&process)) || !process || FAILED(process->get_Kind(&kind)) ||
        kind != COREWEBVIEW2_PROCESS_KIND_RENDERER) {
      continue;
    }
    ComPtr<ICoreWebView2FrameInfoCollection> frames;
    ComPtr<ICoreWebView2FrameInfoCollectionIterator> it;
    if (FAILED(info->get_AssociatedFrameInfos(&frames)) || !frames ||
        FAILED(frames->GetIterator(&it)) || !it) {
      continue;
    }
    BOOL more = FALSE;
    for (it->get_HasCurrent(&more); more; it->MoveNext(&more)) {
      ComPtr<ICoreWebView2FrameInfo> frame;
      ComPtr<ICoreWebView2FrameInfo2> frame2;
      UINT32 id = 0;
      COREWEBVIEW2_FRAME_KIND frame_kind = COREWEBVIEW2_FRAME_KIND_UNKNOWN;
      if (SUCCEEDED(it->GetCurrent(&frame)) && frame && SUCCEEDED(frame.As(&frame2)) &&
          SUCCEEDED(frame2->get_FrameId(&id)) && SUCCEEDED(frame2->get_FrameKind(&frame_kind)) &&
          id == frame_id && frame_kind == COREWEBVIEW2_FRAME_KIND_MAIN_FRAME) {
        INT32 pid = 0;
        if (SUCCEEDED(process->get_ProcessId(&pid)) && pid > 0) return pid;
      }
    }
  }
  return std::nullopt;
}

}  // namespace platform::win32
