#pragma once

#include <string>

#include "base/error.hpp"
#include "document/document.hpp"
#include "term/screen.hpp"

namespace tarvo::editor {

// Opens the terminal, runs the editor on doc until it quits or input ends,
// and gives the terminal back as it was on every way out.
Result<void> Run(document::Document doc, std::string mode, bool mouse);

// The same loop on a given screen (tests run it on a SimScreen).
Result<void> RunOn(term::Screen& screen, document::Document doc, std::string mode, bool mouse);

}  // namespace tarvo::editor
