#include "editor/run.hpp"

namespace tarvo::editor {

// Placeholder until the terminal layer lands.
Result<void> Run(document::Document, std::string, bool) {
  return Fail("需要交互式终端 / SSH PTY: no terminal layer yet");
}

}  // namespace tarvo::editor
