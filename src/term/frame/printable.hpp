#pragma once

#include <string>
#include <string_view>

// Nothing raw reaches the terminal: what stands in for a control character
// in a cell, and how a message is made safe for a line of its own.
namespace tarvo::term {

// Shown in place of a control character (unicode::IsShownAsStandIn).
inline constexpr char32_t kControlStandIn = U'\u00B7';  // "·"

// Text for a line on the user's terminal: control bytes (C1 controls in
// their UTF-8 form too) and bytes that are no UTF-8 become \xHH, and the
// format controls that reorder or hide text \uHHHH, so a hostile file name
// in a message can neither send the terminal escape sequences nor show
// other text than it holds.
std::string Printable(std::string_view text);

}  // namespace tarvo::term
