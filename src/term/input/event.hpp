#pragma once

#include <cstdint>
#include <variant>

namespace tarvo::term {

// Key codes. Control codes keep their value (Ctrl+A..Ctrl+Z are 1..26,
// Backspace 8 or 127, Tab 9, Enter 13, Esc 27); named keys follow 256.
namespace key {
inline constexpr uint16_t Backspace = 8;
inline constexpr uint16_t Tab = 9;
inline constexpr uint16_t LineFeed = 10;  // Ctrl+J, and a bare line feed in a paste
inline constexpr uint16_t Enter = 13;
inline constexpr uint16_t Esc = 27;
inline constexpr uint16_t Backspace2 = 127;
inline constexpr uint16_t Rune = 256;  // a typed character; see KeyEvent::rune
inline constexpr uint16_t Up = 257;
inline constexpr uint16_t Down = 258;
inline constexpr uint16_t Right = 259;
inline constexpr uint16_t Left = 260;
inline constexpr uint16_t PgUp = 261;
inline constexpr uint16_t PgDn = 262;
inline constexpr uint16_t Home = 263;
inline constexpr uint16_t End = 264;
inline constexpr uint16_t Insert = 265;
inline constexpr uint16_t Delete = 266;
inline constexpr uint16_t Backtab = 267;  // Shift+Tab
inline constexpr uint16_t F1 = 270;       // F1..F64 are F1 + 0..63
constexpr uint16_t F(int n) { return static_cast<uint16_t>(F1 + n - 1); }
constexpr uint16_t Ctrl(char letter) { return static_cast<uint16_t>(letter - 'a' + 1); }
}  // namespace key

// Bits of KeyEvent::mods and MouseEvent::mods.
namespace mod {
inline constexpr uint8_t Shift = 1, Ctrl = 2, Alt = 4, Meta = 8;
}  // namespace mod

// Bits of MouseEvent::buttons.
namespace button {
inline constexpr uint16_t Primary = 1, Secondary = 2, Middle = 4;
inline constexpr uint16_t WheelUp = 0x100, WheelDown = 0x200;
inline constexpr uint16_t WheelLeft = 0x400, WheelRight = 0x800;
}  // namespace button

struct KeyEvent {
  uint16_t key = 0;
  char32_t rune = 0;  // set when key == key::Rune
  uint8_t mods = 0;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

struct MouseEvent {
  int x = 0;
  int y = 0;
  uint16_t buttons = 0;  // none on release
  uint8_t mods = 0;
  friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

struct PasteStartEvent {
  friend bool operator==(const PasteStartEvent&, const PasteStartEvent&) = default;
};
struct PasteEndEvent {
  friend bool operator==(const PasteEndEvent&, const PasteEndEvent&) = default;
};
struct ResizeEvent {
  int width = 0;
  int height = 0;
  friend bool operator==(const ResizeEvent&, const ResizeEvent&) = default;
};

using Event = std::variant<KeyEvent, MouseEvent, PasteStartEvent, PasteEndEvent, ResizeEvent>;

// The key code of a key event, with Ctrl+letter as its control code (1..26)
// also when a terminal reports it as the letter with the Ctrl bit.
constexpr uint16_t ControlCode(const KeyEvent& event) {
  if (event.key != key::Rune || !(event.mods & mod::Ctrl)) return event.key;
  char32_t c = event.rune;
  if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
  if (c < U'a' || c > U'z') return event.key;
  return key::Ctrl(static_cast<char>(c));
}

}  // namespace tarvo::term
