#include "term/input/report_codes.hpp"

#include <algorithm>

namespace tarvo::term::report {

uint8_t XtermMods(int param) {
  if (param < 2) return 0;
  const int bits = param - 1;
  uint8_t mods = 0;
  if (bits & 1) mods |= mod::Shift;
  if (bits & 2) mods |= mod::Alt;
  if (bits & 4) mods |= mod::Ctrl;
  if (bits & 8) mods |= mod::Meta;
  return mods;
}

uint16_t TildeKey(int n) {
  static constexpr uint16_t kEditing[] = {0,         key::Home, key::Insert, key::Delete, key::End,
                                          key::PgUp, key::PgDn, key::Home,   key::End};
  if (n >= 1 && n <= 8) return kEditing[n];
  if (n >= 11 && n <= 15) return key::F(n - 10);  // F1-F5
  if (n >= 17 && n <= 21) return key::F(n - 11);  // F6-F10
  if (n >= 23 && n <= 26) return key::F(n - 12);  // F11-F14
  if (n >= 28 && n <= 29) return key::F(n - 13);  // F15-F16
  if (n >= 31 && n <= 34) return key::F(n - 14);  // F17-F20
  return 0;
}

uint16_t LetterKey(unsigned char final) {
  static constexpr struct {
    unsigned char final;
    uint16_t key;
  } kLetters[] = {{'A', key::Up},   {'B', key::Down}, {'C', key::Right}, {'D', key::Left},
                  {'H', key::Home}, {'F', key::End},  {'P', key::F(1)},  {'Q', key::F(2)},
                  {'R', key::F(3)}, {'S', key::F(4)}};
  for (const auto& letter : kLetters) {
    if (letter.final == final) return letter.key;
  }
  return 0;
}

uint16_t RxvtArrow(unsigned char final) {
  return final >= 'a' && final <= 'd' ? LetterKey(static_cast<unsigned char>(final - 'a' + 'A'))
                                      : 0;
}

std::optional<KeyEvent> CodeKey(int code, uint8_t mods) {
  switch (code) {
    case 8:
      return KeyEvent{key::Backspace, 0, mods};
    case 9:
      // Shift+Tab, as the newer keyboard protocols send it: the key that
      // Esc [ Z names.
      if (mods & mod::Shift)
        return KeyEvent{key::Backtab, 0, static_cast<uint8_t>(mods & ~mod::Shift)};
      return KeyEvent{key::Tab, 0, mods};
    case 13:
      return KeyEvent{key::Enter, 0, mods};
    case 27:
      return KeyEvent{key::Esc, 0, mods};
    case 127:
      return KeyEvent{key::Backspace2, 0, mods};
    default:
      break;
  }
  if (code <= 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  if (code >= 0xE000 && code <= 0xF8FF) return std::nullopt;  // private-use function keys
  if (code < 0x20) return KeyEvent{static_cast<uint16_t>(code), 0, mods};
  const bool letter = (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z');
  if (letter && (mods & mod::Ctrl)) {
    const int lower = code | 0x20;
    return KeyEvent{static_cast<uint16_t>(lower - 'a' + 1), 0,
                    static_cast<uint8_t>(mods & ~mod::Ctrl)};
  }
  char32_t rune = static_cast<char32_t>(code);
  if (letter && mods == mod::Shift) rune = static_cast<char32_t>(code & ~0x20);
  return KeyEvent{key::Rune, rune, mods};
}

std::optional<MouseEvent> MouseReport(int b, int x, int y, bool released) {
  if (b & 128) return std::nullopt;
  if ((b & 64) && released) return std::nullopt;  // a wheel has nothing to release
  static constexpr uint16_t kButton[] = {button::Primary, button::Middle, button::Secondary, 0};
  static constexpr uint16_t kWheel[] = {button::WheelUp, button::WheelDown, button::WheelLeft,
                                        button::WheelRight};
  MouseEvent ev;
  ev.x = x;
  ev.y = y;
  if (b & 4) ev.mods |= mod::Shift;
  if (b & 8) ev.mods |= mod::Alt;
  if (b & 16) ev.mods |= mod::Ctrl;
  if (b & 64) {
    ev.buttons = kWheel[b & 3];
  } else if (!released) {
    ev.buttons = kButton[b & 3];
  }
  return ev;
}

Params ParseParams(std::string_view raw) {
  Params p;
  size_t i = 0;
  if (!raw.empty() && raw[0] >= '<' && raw[0] <= '?') p.marker = raw[i++];
  size_t end = raw.size();
  while (end > i && raw[end - 1] >= 0x20 && raw[end - 1] <= 0x2F) --end;
  p.intermediates = raw.substr(end);
  if (i == end) return p;
  int current = -1;
  bool sub = false;
  for (; i <= end; ++i) {
    const char c = i < end ? raw[i] : ';';
    if (c == ';') {
      if (p.count == static_cast<int>(p.value.size())) {
        p.ok = false;
        return p;
      }
      p.value[p.count++] = current;
      current = -1;
      sub = false;
    } else if (c == ':') {
      sub = true;
    } else if (c >= '0' && c <= '9') {
      if (!sub) current = current < 0 ? c - '0' : std::min(current * 10 + (c - '0'), 1000000);
    } else {
      p.ok = false;
      return p;
    }
  }
  return p;
}

}  // namespace tarvo::term::report
