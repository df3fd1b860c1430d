#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

// The escape sequences that switch the terminal's modes, each written once;
// entering and leaving are put together from them.
namespace tarvo::term::modes {

inline constexpr std::string_view kAltScreenOn = "\x1b[?1049h";
inline constexpr std::string_view kAltScreenOff = "\x1b[?1049l";
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
inline constexpr std::string_view kResetAttributes = "\x1b[0m";
// Auto-wrap (DECAWM): off while the editor owns the screen, so a cluster
// a terminal draws wider than we measured cannot spill onto the next row.
inline constexpr std::string_view kAutoWrapOff = "\x1b[?7l";
inline constexpr std::string_view kAutoWrapOn = "\x1b[?7h";
// Where there is no alternate screen (the Linux console, GNU screen by
// default), leaving still takes the last frame away and puts the prompt at
// the top; where there is one, the cleared screen is left anyway.
inline constexpr std::string_view kClearScreen = "\x1b[2J";
inline constexpr std::string_view kCursorHome = "\x1b[H";
// Synchronized output (DEC 2026): the terminal shows a frame whole.
inline constexpr std::string_view kSyncBegin = "\x1b[?2026h";
inline constexpr std::string_view kSyncEnd = "\x1b[?2026l";
// Presses, releases and drags, reported in the SGR form.
inline constexpr std::string_view kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
inline constexpr std::string_view kMouseOff = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";
inline constexpr std::string_view kPasteOn = "\x1b[?2004h";
inline constexpr std::string_view kPasteOff = "\x1b[?2004l";
// The cursor's colour (OSC 12, terminfo's Cs), #rrggbb between start and
// end, and the terminal's own colour back (OSC 112, Cr).
inline constexpr std::string_view kCursorColorStart = "\x1b]12;";
inline constexpr std::string_view kCursorColorResetStart = "\x1b]112";
// Posting to the clipboard (OSC 52, terminfo's Ms); base64 between start
// and end.
inline constexpr std::string_view kClipboardStart = "\x1b]52;c;";
// What ends the operating system commands above, as terminfo writes them.
inline constexpr std::string_view kOscEnd = "\x07";

// The concatenation of parts, made at compile time: static bytes a signal
// handler may write.
template <const std::string_view&... parts>
struct Joined {
  static constexpr std::array<char, (parts.size() + ...)> bytes = [] {
    std::array<char, (parts.size() + ...)> out{};
    auto at = out.begin();
    ((at = std::ranges::copy(parts, at).out), ...);
    return out;
  }();
  static constexpr std::string_view view{bytes.data(), bytes.size()};
};

inline constexpr std::string_view kCursorColorReset = Joined<kCursorColorResetStart, kOscEnd>::view;

// Taking the screen; mouse and paste are switched on after it, as asked.
inline constexpr std::string_view kEnter = Joined<kAltScreenOn, kAutoWrapOff, kHideCursor>::view;
// The reverse of entering: synchronized output first (a frame cut short
// would freeze the display), then the cursor's colour where it was set,
// and kLeaveRest: mouse, paste, attributes, the screen cleared in the
// default colours with the cursor home, cursor, auto-wrap, screen.
inline constexpr std::string_view kLeaveRest =
    Joined<kMouseOff, kPasteOff, kResetAttributes, kClearScreen, kCursorHome, kShowCursor,
           kAutoWrapOn, kAltScreenOff>::view;

}  // namespace tarvo::term::modes
