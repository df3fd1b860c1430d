#pragma once

#include "term/frame/screen.hpp"

namespace tarvo::editor {

// The theme. Terminals of 8 or 16 colours get a design of their own, in
// colours that every such terminal and the Linux console show: blue bars
// apart from the black text area, a yellow accent on them, cyan for the muted
// parts, and a selection on cyan that is neither text nor bar.
inline constexpr term::Style styleNormal{term::Rgb(0xdfe7f4), term::Rgb(0x10151e),
                                         term::Ansi::White, term::Ansi::Black};
inline constexpr term::Style styleMuted{term::Rgb(0x8290a7), term::Rgb(0x10151e), term::Ansi::Cyan,
                                        term::Ansi::Black};
inline constexpr term::Style styleBar{term::Rgb(0xdfe7f4), term::Rgb(0x202d42),
                                      term::Ansi::BrightWhite, term::Ansi::Blue};
inline constexpr term::Style styleAccent{term::Rgb(0x9dc4ff), term::Rgb(0x202d42),
                                         term::Ansi::BrightYellow, term::Ansi::Blue};
inline constexpr term::Style styleSelection{term::Rgb(0xdfe7f4), term::Rgb(0x355587),
                                            term::Ansi::Black, term::Ansi::Cyan};

}  // namespace tarvo::editor
