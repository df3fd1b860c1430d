#pragma once

#include "term/screen.hpp"

namespace tarvo::editor {

inline constexpr term::Style styleNormal{term::Rgb(0xdfe7f4), term::Rgb(0x10151e)};
inline constexpr term::Style styleMuted{term::Rgb(0x8290a7), term::Rgb(0x10151e)};
inline constexpr term::Style styleBar{term::Rgb(0xdfe7f4), term::Rgb(0x202d42)};
inline constexpr term::Style styleAccent{term::Rgb(0x9dc4ff), term::Rgb(0x202d42)};
inline constexpr term::Style styleSelection{term::Rgb(0xdfe7f4), term::Rgb(0x355587)};

}  // namespace tarvo::editor
