#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "text/buffer.hpp"

namespace tarvo::editor {

// Writes the buffer's text, encoded as a save of its document would be, to a
// new file NAME.tarvo-rescue (or .1, .2, ...) beside the document, or under
// $HOME when the document is untitled or its directory takes no new file.
// Never replaces a file and never touches the document; returns the path.
Result<std::string> WriteRescue(const text::Buffer& buffer);

}  // namespace tarvo::editor
