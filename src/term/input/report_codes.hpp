#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "term/input/event.hpp"

// What the numbers and letters in a terminal's key and mouse reports mean,
// as the input decoder finds them.
namespace tarvo::term::report {

// The parameters of a control sequence.
struct Params {
  char marker = 0;  // private marker: < = > ?
  std::array<int, 8> value{};
  int count = 0;
  std::string_view intermediates;
  bool ok = true;

  int At(int i, int fallback) const { return i < count && value[i] >= 0 ? value[i] : fallback; }
};

// xterm sends 1 + (Shift 1 | Alt 2 | Ctrl 4 | Meta 8); higher bits (lock
// keys in some terminals) are ignored.
uint8_t XtermMods(int param);

// The key of "CSI n ~" (both the VT220 and the rxvt/linux numbering), 0 if
// none.
uint16_t TildeKey(int n);

// Final byte of CSI/SS3 cursor and function keys, 0 if none.
uint16_t LetterKey(unsigned char final);

// rxvt reports Shift+arrow as CSI a..d and Ctrl+arrow as SS3 a..d: the
// arrows' own letters in lower case.
uint16_t RxvtArrow(unsigned char final);

// A key given by its code point with modifiers (modifyOtherKeys, CSI u),
// in the form the plain keyboard sends it: Ctrl+letter as its control code.
std::optional<KeyEvent> CodeKey(int code, uint8_t mods);

// The button code of a mouse report, SGR and legacy alike: buttons in bits
// 0-1, Shift, Alt and Ctrl in bits 2-4, the wheel in bit 6, extra buttons
// (nothing uses them) in bit 7. nullopt when there is nothing to report.
std::optional<MouseEvent> MouseReport(int b, int x, int y, bool released);

// Splits "<0;12;5" or "1:2;5". Missing numbers are -1; sub-parameters
// after ':' are ignored.
Params ParseParams(std::string_view raw);

}  // namespace tarvo::term::report
