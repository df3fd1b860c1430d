#pragma once

#include <string>
#include <string_view>

// Nothing raw reaches the terminal: what stands in for a control character
// in a cell, and how a message is made safe for a line of its own.
namespace tarvo::term {

// Shown in place of a control character.
inline constexpr char32_t kControlStandIn = U'\u00B7';  // "·"

// Text for a line on the user's terminal: control bytes (C1 controls in
// their UTF-8 form too) become \xHH, so a hostile file name in a message
// cannot send the terminal escape sequences.
std::string Printable(std::string_view text);

}  // namespace tarvo::term
