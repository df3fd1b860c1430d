#pragma once

#include <string>

#include "base/error.hpp"
#include "document/held_directory.hpp"

namespace tarvo::document {

// The user's own state directory for tarvo: $XDG_STATE_HOME/tarvo, or
// ~/.local/state/tarvo when that is unset or not absolute.
Result<std::string> StateDirectoryPath();

// That directory, made (0700, with any missing parents) when missing, and
// held only when it is a private one (HeldDirectory::OpenPrivate). A save
// keeps its copy of the new text there while it writes a file in place
// whose own directory takes no new file.
Result<HeldDirectory> StateDirectory();

}  // namespace tarvo::document
