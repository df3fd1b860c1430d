#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/units.hpp"

namespace tarvo::cli {

// The command line as the program sees it after parsing.
struct Options {
  std::string Mode = "edit";
  std::string File;
  bool Version = false;
  bool NoMouse = false;
  // Everything from the first non-option (or after "--") on.
  std::vector<std::string> Positional;
  // The line to start on: +LINE before the file (counted from 1; +0 is the
  // first line too).
  Line StartLine = 0;
};

struct Parsed {
  enum class Outcome { kOptions, kHelp, kError };
  Outcome outcome = Outcome::kOptions;
  Options options;    // meaningful only for kOptions
  std::string error;  // the one line (no line break) for kError
};

// Parses the arguments after the program name. Never prints or exits: the
// caller shows Usage() for kHelp and error + Usage() for kError. Exactly
// "+LINE FILE", as less and other programs start $VISUAL or $EDITOR, gives
// the line and the file and nothing else.
Parsed Parse(const std::vector<std::string>& args);

// The usage text followed by the option listing, line breaks included.
std::string Usage();

// The text in double quotes with backslash escapes, so that any value fits
// on one line and no control byte reaches the terminal.
std::string Quote(std::string_view text);

}  // namespace tarvo::cli
