#pragma once

#include <string>

#include "base/error.hpp"
#include "document/document.hpp"
#include "editor/mode.hpp"
#include "term/frame/screen.hpp"

namespace tarvo::app {

// What a run leaves to be said once the terminal is given back.
struct RunEnd {
  std::string notice;  // one line for standard error; empty when none
};

// Opens the terminal, runs the editor on doc until it quits or input ends,
// and gives the terminal back as it was on every way out. Ended by a signal
// or the end of input with unsaved changes, it first writes them to a
// rescue file; a crash writes it from the signal handler.
Result<void> Run(document::Document doc, editor::EditingMode mode, bool mouse);

// The same loop on a given screen (tests run it on a SimScreen). The rescue
// file is written before the screen is finalised; its notice is returned.
// A CrashRescue is kept ready for the whole loop.
Result<RunEnd> RunOn(term::Screen& screen, document::Document doc, editor::EditingMode mode,
                     bool mouse);

}  // namespace tarvo::app
