// SPDX-License-Identifier: MIT
#include "menu_model.h"

#include "platform/url/url.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace platform {
namespace {

namespace mods = accelerator_modifiers;

using url::ascii_iequals;

// Several spellings share one bit. "cmdorctrl" gives CTRL while plain "cmd" gives SUPER, so the
// two are not interchangeable. Entries are in lower case, and parse_accelerator ignores ASCII case
// when it compares them.
constexpr std::array<std::pair<std::string_view, std::uint8_t>, 12> MODIFIERS = {{
    {"ctrl", mods::CTRL},
    {"control", mods::CTRL},
    {"cmdorctrl", mods::CTRL},
    {"commandorcontrol", mods::CTRL},
    {"shift", mods::SHIFT},
    {"alt", mods::ALT},
    {"option", mods::ALT},
    {"super", mods::SUPER},
    {"meta", mods::SUPER},
    {"cmd", mods::SUPER},
    {"command", mods::SUPER},
    {"win", mods::SUPER},
}};

// Spellings of named keys, and the canonical name each stands for.
constexpr std::array<std::pair<std::string_view, std::string_view>, 46> NAMED_KEYS = {{
    {"enter", "Enter"},
    {"return", "Enter"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"space", "Space"},
    {"tab", "Tab"},
    {"backspace", "Backspace"},
    {"delete", "Delete"},
    {"del", "Delete"},
    {"insert", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "PageUp"},
    {"pagedown", "PageDown"},
    {"up", "Up"},
    {"arrowup", "Up"},
    {"down", "Down"},
    {"arrowdown", "Down"},
    {"left", "Left"},
    {"arrowleft", "Left"},
    {"right", "Right"},
    {"arrowright", "Right"},
    {"plus", "Plus"},
    {"minus", "Minus"},
    {"comma", "Comma"},
    {"period", "Period"},
    {"slash", "Slash"},
    {"semicolon", "Semicolon"},
    {"equal", "Equal"},
    {"quote", "Quote"},
    {"bracketleft", "BracketLeft"},
    {"bracketright", "BracketRight"},
    {"backslash", "Backslash"},
    {"backquote", "Backquote"},
    {"-", "Minus"},
    {"=", "Equal"},
    {",", "Comma"},
    {".", "Period"},
    {"/", "Slash"},
    {";", "Semicolon"},
    {"'", "Quote"},
    {"[", "BracketLeft"},
    {"]", "BracketRight"},
    {"\\", "Backslash"},
    {"`", "Backquote"},
    {"printscreen", "PrintScreen"},
}};

// Brings a key to one spelling, so that "esc" and "Escape" give equal accelerators. An empty
// result means the key is unknown.
std::optional<std::string> canonical_key(std::string_view key) {
  // A single character that is neither a letter nor a digit, such as "-", falls through to
  // NAMED_KEYS. A lone "f" is taken here as the letter F and does not reach the function key
  // branch.
  if (key.size() == 1) {
    const char c = key[0];
    if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 'A'));
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return std::string(key);
  }
  if (key.size() >= 2 && key.size() <= 3 && (key[0] == 'F' || key[0] == 'f')) {
    int number = 0;
    for (char c : key.substr(1)) {
      // Giving up at once loses nothing, as no entry of NAMED_KEYS begins with F.
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + (c - '0');
    }
    // Allows F1 to F24 without leading zeros. "f12" is read as 1, then 1 * 10 + 2 = 12, and
    // becomes "F12"; "F05" and "F25" are refused.
    if (number < 1 || number > 24 || key[1] == '0') return std::nullopt;
    std::string name(1, 'F');  // not "F" + ...: GCC 12 at -O3 warns about that falsely
    name += std::to_string(number);
    return name;
  }
  for (const auto& [spelling, name] : NAMED_KEYS) {
    if (ascii_iequals(key, spelling)) return std::string(name);
  }
  return std::nullopt;
}

// Has no row for PredefinedAction::None, so that value cannot be asked for by name.
constexpr std::array<std::pair<std::string_view, PredefinedAction>, 11> PREDEFINED = {{
    {"undo", PredefinedAction::Undo},
    {"redo", PredefinedAction::Redo},
    {"cut", PredefinedAction::Cut},
    {"copy", PredefinedAction::Copy},
    {"paste", PredefinedAction::Paste},
    {"select-all", PredefinedAction::SelectAll},
    {"minimize", PredefinedAction::Minimize},
    {"maximize", PredefinedAction::Maximize},
    {"fullscreen", PredefinedAction::Fullscreen},
    {"close-window", PredefinedAction::CloseWindow},
    {"quit", PredefinedAction::Quit},
}};

}  // namespace

// Splits at each plus sign: the last part is the key, and all parts before it must be modifiers.
// "Ctrl+Shift+z" sets CTRL, then SHIFT, and ends with the key "Z". A single part such as "F5" is a
// key without modifiers.
Result<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator accelerator;
  std::string_view rest = text;
  while (true) {
    const std::size_t plus = rest.find('+');
    // Without a further plus sign, `plus` is npos and the token is the whole rest.
    std::string_view token = rest.substr(0, plus);
    // Catches an empty text as well as "Ctrl+" and "Ctrl++". The plus key therefore has to be
    // written as "Plus".
    if (token.empty()) return fail("invalid accelerator `" + std::string(text) + "`");
    if (plus == std::string_view::npos) {
      auto key = canonical_key(token);
      if (!key) {
        return fail("unknown key `" + std::string(token) + "` in accelerator `" +
                    std::string(text) + "`");
      }
      accelerator.key = std::move(*key);
      return accelerator;
    }
    auto modifier = std::ranges::find_if(
        MODIFIERS, [&](const auto& entry) { return ascii_iequals(token, entry.first); });
    if (modifier == MODIFIERS.end()) {
      return fail("unknown modifier `" + std::string(token) + "` in accelerator `" +
                  std::string(text) + "`");
    }
    // Combining with OR makes order and repeats irrelevant: "ctrl+control+a" equals "ctrl+a".
    accelerator.modifiers |= modifier->second;
    // After a plus sign at the very end the rest is empty, which the next round reports as
    // invalid.
    rest = rest.substr(plus + 1);
  }
}

// Compares exactly, unlike the accelerator parser: "undo" is found and "Undo" is not.
std::optional<PredefinedAction> predefined_action(std::string_view name) {
  auto found =
      std::ranges::find(PREDEFINED, name, &std::pair<std::string_view, PredefinedAction>::first);
  if (found == PREDEFINED.end()) return std::nullopt;
  return found->second;
}

// The views point at string literals and so stay valid for the whole run. With no default case,
// compilers that check switches over enums can point out an action without a text.
std::string_view predefined_text(PredefinedAction action) {
  switch (action) {
    case PredefinedAction::Undo:
      return "Undo";
    case PredefinedAction::Redo:
      return "Redo";
    case PredefinedAction::Cut:
      return "Cut";
    case PredefinedAction::Copy:
      return "Copy";
    case PredefinedAction::Paste:
      return "Paste";
    case PredefinedAction::SelectAll:
      return "Select All";
    case PredefinedAction::Minimize:
      return "Minimize";
    case PredefinedAction::Maximize:
      return "Maximize";
    case PredefinedAction::Fullscreen:
      return "Toggle Full Screen";
    case PredefinedAction::CloseWindow:
      return "Close Window";
    case PredefinedAction::Quit:
      return "Quit";
    case PredefinedAction::None:
      break;
  }
  return "";
}

// These keys do not pass through parse_accelerator, so they must be written in the form
// canonical_key produces, such as "Z" and not "z".
std::optional<Accelerator> predefined_accelerator(PredefinedAction action) {
  using enum PredefinedAction;
  switch (action) {
    case Undo:
      return Accelerator{mods::CTRL, "Z"};
    case Redo:
      return Accelerator{mods::CTRL | mods::SHIFT, "Z"};
    case Cut:
      return Accelerator{mods::CTRL, "X"};
    case Copy:
      return Accelerator{mods::CTRL, "C"};
    case Paste:
      return Accelerator{mods::CTRL, "V"};
    case SelectAll:
      return Accelerator{mods::CTRL, "A"};
    case Fullscreen:
      return Accelerator{0, "F11"};
    case CloseWindow:
      return Accelerator{mods::CTRL, "W"};
    case Quit:
      return Accelerator{mods::CTRL, "Q"};
    // Minimize, Maximize and None have no accelerator.
    default:
      return std::nullopt;
  }
}

}  // namespace platform
