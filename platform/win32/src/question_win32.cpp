// SPDX-License-Identifier: MIT
#include "question_win32.h"

#include <commctrl.h>

#include <cstdint>
#include <vector>

#include "platform/win32_util.h"

namespace platform::win32 {
namespace {

constexpr int FIRST_BUTTON = 200;  // a task dialog button's id: FIRST_BUTTON + its Choice
constexpr UINT_PTR ARMING_TIMER = 1;

int button_id(Choice choice) { return FIRST_BUTTON + static_cast<int>(choice); }

// A task dialog's buttons take no access keys of ours.
std::wstring without_access_key(const std::string& label) {
  std::wstring text = widen(label);
  std::erase(text, L'_');
  return text;
}

// "_" before the access key, as GTK writes it, as Win32 writes it ("&").
std::wstring with_access_key(const std::string& label) {
  std::wstring text;
  for (const wchar_t c : widen(label)) {
    if (c == L'&') {
      text += L"&&";
    } else {
      text += c == L'_' ? L'&' : c;
    }
  }
  return text;
}

struct Shown {
  const Question* question;
  HWND* handle;
  bool armed = false;
};

void enable_buttons(HWND dialog, const Question& question, bool on) {
  for (const QuestionButton& button : question.buttons) {
    SendMessageW(dialog, TDM_ENABLE_BUTTON, button_id(button.choice), on ? TRUE : FALSE);
  }
}

HRESULT CALLBACK question_event(HWND dialog, UINT notification, WPARAM wparam, LPARAM,
                                LONG_PTR data) {
  auto* shown = reinterpret_cast<Shown*>(data);
  switch (notification) {
    case TDN_CREATED:
      if (shown->handle) *shown->handle = dialog;
      enable_buttons(dialog, *shown->question, false);
      break;
    case TDN_TIMER:
      // Milliseconds since the dialog was made.
      if (!shown->armed && wparam >= static_cast<WPARAM>(QUESTION_ARMING.count())) {
        shown->armed = true;
        enable_buttons(dialog, *shown->question, true);
        if (HWND safe = GetDlgItem(dialog, button_id(shown->question->safe))) {
          SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(safe), TRUE);
        }
      }
      break;
    case TDN_BUTTON_CLICKED:
      // A click that reaches a button before it is armed does not count.
      if (!shown->armed && static_cast<int>(wparam) != IDCANCEL) return S_FALSE;
      break;
    case TDN_DESTROYED:
      if (shown->handle) *shown->handle = nullptr;
      break;
    default:
      break;
  }
  return S_OK;
}

// ---- the sign-in dialog, from a template in memory ----

constexpr WORD BUTTON_CLASS = 0x0080;
constexpr WORD EDIT_CLASS = 0x0081;
constexpr WORD STATIC_CLASS = 0x0082;
constexpr int USER_FIELD = 300;
constexpr int PASSWORD_FIELD = 301;

class Template {
 public:
  Template(const std::wstring& title, short width, short height) {
    align();
    DLGTEMPLATE head{};
    head.style = DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    head.cx = width;
    head.cy = height;
    add(&head, sizeof(head));
    word(0);  // no menu
    word(0);  // the dialog class
    text(title);
    word(8);
    text(L"MS Shell Dlg");
  }

  void control(WORD kind, int id, DWORD style, short x, short y, short cx, short cy,
               const std::wstring& caption) {
    align();
    DLGITEMTEMPLATE item{};
    item.style = WS_CHILD | WS_VISIBLE | style;
    item.x = x;
    item.y = y;
    item.cx = cx;
    item.cy = cy;
    item.id = static_cast<WORD>(id);
    add(&item, sizeof(item));
    word(0xFFFF);
    word(kind);
    text(caption);
    word(0);  // no creation data
    auto* head = reinterpret_cast<DLGTEMPLATE*>(bytes_.data());
    ++head->cdit;
  }

  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }

 private:
  void add(const void* data, std::size_t size) {
    const auto* from = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), from, from + size);
  }
  void word(WORD value) { add(&value, sizeof(value)); }
  void text(const std::wstring& value) { add(value.c_str(), (value.size() + 1) * sizeof(wchar_t)); }
  void align() {
    while (bytes_.size() % sizeof(DWORD) != 0) bytes_.push_back(0);
  }

  // DWORD-aligned storage: the template is read in place.
  std::vector<std::uint8_t> bytes_;
};

struct SignIn {
  HWND* handle;
  bool armed = false;
  Credentials given;
};

std::wstring field_text(HWND dialog, int id) {
  const HWND field = GetDlgItem(dialog, id);
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(field)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(field, text.data(), static_cast<int>(text.size()))));
  return text;
}

INT_PTR CALLBACK sign_in_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* state = reinterpret_cast<SignIn*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      state = reinterpret_cast<SignIn*>(lparam);
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      if (state->handle) *state->handle = dialog;
      EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
      EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
      SetTimer(dialog, ARMING_TIMER, static_cast<UINT>(QUESTION_ARMING.count()), nullptr);
      SetFocus(GetDlgItem(dialog, USER_FIELD));
      return FALSE;  // the focus is set
    case WM_TIMER:
      if (wparam != ARMING_TIMER) break;
      KillTimer(dialog, ARMING_TIMER);
      state->armed = true;
      EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
      EnableWindow(GetDlgItem(dialog, IDCANCEL), TRUE);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK && state->armed) {
        state->given = {field_text(dialog, USER_FIELD), field_text(dialog, PASSWORD_FIELD)};
        EndDialog(dialog, IDOK);
      } else if (LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);  // Cancel, Escape or the close box: always the safe answer
      }
      return TRUE;
    case WM_CLOSE:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    case WM_DESTROY:
      if (state && state->handle) *state->handle = nullptr;
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace

std::optional<Choice> show_question(HWND parent, const Question& question, HWND* shown) {
  using TaskDialogIndirectFn = HRESULT WINAPI(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
  const OwnedModule comctl(LoadLibraryW(L"comctl32.dll"));
  auto* task_dialog = find_function<TaskDialogIndirectFn>(comctl.get(), "TaskDialogIndirect");
  if (!task_dialog) return std::nullopt;
  const std::wstring title = widen(question.title);
  const std::wstring text = widen(question.text);
  const std::wstring detail = widen(question.detail);
  std::vector<std::wstring> labels;
  for (const QuestionButton& button : question.buttons) {
    labels.push_back(without_access_key(button.label));
  }
  std::vector<TASKDIALOG_BUTTON> buttons;
  for (std::size_t i = 0; i < question.buttons.size(); ++i) {
    buttons.push_back({button_id(question.buttons[i].choice), labels[i].c_str()});
  }
  Shown state{&question, shown};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = parent;
  config.dwFlags =
      TDF_POSITION_RELATIVE_TO_WINDOW | TDF_ALLOW_DIALOG_CANCELLATION | TDF_CALLBACK_TIMER;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon =
      question.tone == QuestionTone::Warning ? TD_WARNING_ICON : TD_INFORMATION_ICON;
  config.pszMainInstruction = text.c_str();
  config.pszContent = detail.empty() ? nullptr : detail.c_str();
  config.cButtons = static_cast<UINT>(buttons.size());
  config.pButtons = buttons.data();
  config.nDefaultButton = button_id(question.safe);
  config.pfCallback = question_event;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(&state);
  int pressed = 0;
  // Without a display the call succeeds with no button pressed.
  if (FAILED(task_dialog(&config, &pressed, nullptr, nullptr))) return std::nullopt;
  for (const QuestionButton& button : question.buttons) {
    if (pressed == button_id(button.choice)) return button.choice;
  }
  return std::nullopt;
}

void close_question(HWND dialog) {
  if (dialog) PostMessageW(dialog, WM_CLOSE, 0, 0);
}

std::optional<Credentials> ask_for_credentials(HWND parent, const CredentialsQuestion& question,
                                               HWND* shown) {
  constexpr short WIDTH = 250;
  Template form(widen(question.title), WIDTH, 104);
  form.control(STATIC_CLASS, -1, SS_LEFT | SS_NOPREFIX, 7, 7, WIDTH - 14, 10, widen(question.text));
  form.control(STATIC_CLASS, -1, SS_LEFT | SS_NOPREFIX, 7, 20, WIDTH - 14, 18,
               widen(question.detail));
  form.control(STATIC_CLASS, -1, SS_LEFT, 7, 44, 62, 10, with_access_key(question.user_label));
  form.control(EDIT_CLASS, USER_FIELD, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 72, 42, WIDTH - 79,
               12, L"");
  form.control(STATIC_CLASS, -1, SS_LEFT, 7, 60, 62, 10, with_access_key(question.password_label));
  form.control(EDIT_CLASS, PASSWORD_FIELD, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD,
               72, 58, WIDTH - 79, 12, L"");
  form.control(BUTTON_CLASS, IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, WIDTH - 116, 82, 52, 14,
               with_access_key(question.cancel_label));
  form.control(BUTTON_CLASS, IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, WIDTH - 59, 82, 52, 14,
               with_access_key(question.sign_in_label));
  SignIn state{.handle = shown, .armed = false, .given = {}};
  const INT_PTR answer = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), form.get(), parent,
                                                 sign_in_proc, reinterpret_cast<LPARAM>(&state));
  if (answer != IDOK) return std::nullopt;
  return std::move(state.given);
}

}  // namespace platform::win32
