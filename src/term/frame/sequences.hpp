#pragma once

#include <string>
#include <string_view>

// The parameterised sequences a frame is drawn with, each written once, as
// terminfo spells them for the terminals that have them.
namespace tarvo::term::sequences {

// Finals of "ESC [ n final": the characters inserted and deleted at the
// cursor (ich, dch), the scroll region moved up and down (indn, rin), lines
// inserted and deleted at the cursor's row (il, dl).
inline constexpr char kInsertCharacters = '@';
inline constexpr char kDeleteCharacters = 'P';
inline constexpr char kScrollUp = 'S';
inline constexpr char kScrollDown = 'T';
inline constexpr char kInsertLines = 'L';
inline constexpr char kDeleteLines = 'M';

// The rest of the cursor's row erased in the current background (el).
inline constexpr std::string_view kEraseToEndOfLine = "\x1b[K";

void AppendInt(std::string& out, int n);

// "ESC [" n final, with n left out when it is the default 1.
std::string Csi(int n, char final);

// Scrolling limited to rows [top, bottom], counted from 0 (csr).
std::string ScrollRegion(int top, int bottom);

}  // namespace tarvo::term::sequences
