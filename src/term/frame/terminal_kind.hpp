#pragma once

#include "base/error.hpp"

// What the environment says about the terminal at the other end.
namespace tarvo::term {

// Basic16 and LinuxConsole show a style's basic_fg and basic_bg; the console
// has no SGR 90-97 and takes bold for bright.
enum class ColorMode { TrueColor, Palette256, Basic16, LinuxConsole };

// From the values of TERM and COLORTERM (either may be null): a TERM of the
// Linux console gives LinuxConsole whatever COLORTERM says; else "truecolor"
// or "24bit" in COLORTERM gives TrueColor, a TERM naming 256 colours
// Palette256, anything else (no TERM too) Basic16.
ColorMode DetectColorMode(const char* term, const char* colorterm);

// Whether the terminal takes a cursor colour (OSC 12): everything but the
// Linux console, which has no such sequence.
bool TakesCursorColor(const char* term);

// Fails, saying why, when TERM names a terminal that cannot move its cursor
// ("dumb", "unknown"), where a full-screen frame would come out as a scroll
// of garbage. An unset or empty TERM passes.
Result<void> CheckCursorAddressing(const char* term);

}  // namespace tarvo::term
