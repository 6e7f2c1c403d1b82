// SPDX-License-Identifier: MIT
// Plays another program that drags two files onto a window: a window of its
// own takes the press, DoDragDrop carries the files (CF_HDROP) while a second
// thread moves the pointer with SendInput onto the middle of the target's
// client area and releases the button there. Prints one JSON object:
//   {"result": HRESULT of DoDragDrop, "effect": the final effect,
//    "feedback": [[effect, times in a row], ...] as GiveFeedback saw them,
//    "reads": [what the target asked of the data, in order],
//    "target_client": [x, y] where the button was released, in the target's client area,
//    "paths": [the files offered]}
//
//   drag_probe TITLE    TITLE: the target window's; it is asked to close afterwards
#include <ole2.h>
#include <shlobj.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

const std::vector<std::wstring> FILES = {L"C:\\drops\\report.txt",
                                         L"C:\\drops\\\u00dcberblick \u62a5\u544a.txt"};
constexpr int STEPS = 20;        // pointer moves from the probe's window to the target
constexpr int HOVER_STEPS = 10;  // small moves over the target before the release
constexpr DWORD STEP_MS = 60;

std::mutex lock;
std::vector<std::string> reads;
std::vector<std::pair<DWORD, int>> feedback;
HWND target = nullptr;
POINT target_point{};
std::atomic<bool> dragging{false};

void note_read(const char* what, CLIPFORMAT format) {
  const std::scoped_lock hold(lock);
  reads.push_back(std::string(what) + ":" + std::to_string(format));
}

std::string utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

HGLOBAL make_hdrop() {
  std::wstring list;
  for (const std::wstring& file : FILES) list += file + L'\0';
  list += L'\0';
  const SIZE_T bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  CopyMemory(drop + 1, list.data(), list.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  return memory;
}

template <class Interface>
class Object : public Interface {
 public:
  virtual ~Object() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == __uuidof(Interface)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

class Files final : public Object<IDataObject> {
 public:
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    note_read("GetData", format ? format->cfFormat : 0);
    if (!format || !medium) return E_INVALIDARG;
    if (format->cfFormat != CF_HDROP || !(format->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = make_hdrop();
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC* format, STGMEDIUM*) override {
    note_read("GetDataHere", format ? format->cfFormat : 0);
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    note_read("QueryGetData", format ? format->cfFormat : 0);
    return format && format->cfFormat == CF_HDROP ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    if (out) out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
    note_read("EnumFormatEtc", 0);
    if (direction != DATADIR_GET) return E_NOTIMPL;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    return SHCreateStdEnumFmtEtc(1, &format, out);
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
};

class Source final : public Object<IDropSource> {
 public:
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
    if (escape) return DRAGDROP_S_CANCEL;
    return keys & MK_LBUTTON ? S_OK : DRAGDROP_S_DROP;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD effect) override {
    const std::scoped_lock hold(lock);
    if (!feedback.empty() && feedback.back().first == effect) {
      ++feedback.back().second;
    } else {
      feedback.emplace_back(effect, 1);
    }
    return DRAGDROP_S_USEDEFAULTCURSORS;
  }
};

void send_mouse(POINT at, DWORD flags) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  input.mi.dx = MulDiv(at.x, 65535, width - 1);
  input.mi.dy = MulDiv(at.y, 65535, height - 1);
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | flags;
  SendInput(1, &input, sizeof(input));
}

// The user's hand: from where the drag starts onto the target, a little
// wandering there, then the release.
void move_and_release(POINT from) {
  while (!dragging) Sleep(10);
  // Pacing, as a hand moves: each step its own motion for the drag loop.
  Sleep(STEP_MS * 3);
  for (int i = 1; i <= STEPS; ++i) {
    send_mouse({from.x + (target_point.x - from.x) * i / STEPS,
                from.y + (target_point.y - from.y) * i / STEPS},
               0);
    Sleep(STEP_MS);
  }
  for (int i = 0; i < HOVER_STEPS; ++i) {
    send_mouse({target_point.x + (i % 2), target_point.y}, 0);
    Sleep(STEP_MS);
  }
  send_mouse(target_point, 0);
  Sleep(STEP_MS * 3);
  send_mouse(target_point, MOUSEEVENTF_LEFTUP);
}

HRESULT drag_result = E_FAIL;
DWORD drag_effect = DROPEFFECT_NONE;

LRESULT CALLBACK probe_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_LBUTTONDOWN && !dragging) {
    RECT own{};
    GetWindowRect(hwnd, &own);
    std::thread hand(move_and_release,
                     POINT{(own.left + own.right) / 2, (own.top + own.bottom) / 2});
    auto* files = new Files;
    auto* source = new Source;
    dragging = true;
    drag_result = DoDragDrop(files, source, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK,
                             &drag_effect);
    hand.join();
    files->Release();
    source->Release();
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: drag_probe TITLE\n");
    return 2;
  }
  if (FAILED(OleInitialize(nullptr))) return 1;
  for (int i = 0; i < 1200 && !target; ++i) {
    target = FindWindowW(nullptr, argv[1]);
    if (!target || !IsWindowVisible(target)) {
      target = nullptr;
      Sleep(100);
    }
  }
  if (!target) {
    std::printf("{\"error\": \"no visible window of that title\"}\n");
    return 1;
  }
  RECT client{};
  GetClientRect(target, &client);
  POINT middle{(client.right - client.left) / 2, (client.bottom - client.top) / 2};
  target_point = middle;
  ClientToScreen(target, &target_point);

  // Its own window, in the corner of the screen farthest from the target.
  RECT outer{};
  GetWindowRect(target, &outer);
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  constexpr int PROBE_SIZE = 120;
  const int x = width - outer.right > outer.left ? width - PROBE_SIZE : 0;
  const int y = height - outer.bottom > outer.top ? height - PROBE_SIZE : 0;
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = probe_proc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = L"drag_probe";
  RegisterClassW(&window_class);
  HWND own = CreateWindowExW(WS_EX_TOPMOST, L"drag_probe", L"drag probe", WS_POPUP | WS_VISIBLE, x,
                             y, PROBE_SIZE, PROBE_SIZE, nullptr, nullptr, instance, nullptr);
  if (!own) return 1;
  UpdateWindow(own);
  const POINT start{x + PROBE_SIZE / 2, y + PROBE_SIZE / 2};
  // The press must land on the probe's own window: wait until it shows there
  // and the pointer is on it.
  for (int i = 0; i < 600; ++i) {
    send_mouse(start, 0);
    POINT at{};
    GetCursorPos(&at);
    if (WindowFromPoint(start) == own && at.x == start.x && at.y == start.y) break;
    MSG pending;
    while (PeekMessageW(&pending, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&pending);
    Sleep(50);
  }
  send_mouse(start, MOUSEEVENTF_LEFTDOWN);
  // Until the drag is over; a press that never comes ends the probe.
  SetTimer(own, 1, 60000, [](HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(1); });
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);

  std::string out = "{\"result\": " + std::to_string(static_cast<long>(drag_result)) +
                    ", \"effect\": " + std::to_string(drag_effect) +
                    ", \"dragged\": " + (dragging ? "true" : "false") + ", \"feedback\": [";
  for (std::size_t i = 0; i < feedback.size(); ++i) {
    out += (i ? ", [" : "[") + std::to_string(feedback[i].first) + ", " +
           std::to_string(feedback[i].second) + "]";
  }
  out += "], \"reads\": [";
  for (std::size_t i = 0; i < reads.size(); ++i) out += (i ? ", " : "") + quoted(reads[i]);
  out += "], \"target_client\": [" + std::to_string(middle.x) + ", " + std::to_string(middle.y) +
         "], \"paths\": [";
  for (std::size_t i = 0; i < FILES.size(); ++i) out += (i ? ", " : "") + quoted(utf8(FILES[i]));
  out += "]}\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  PostMessageW(target, WM_CLOSE, 0, 0);
  OleUninitialize();
  return 0;
}
