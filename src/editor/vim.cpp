#include "editor/editor.hpp"

// Placeholder: the Vim mode arrives in its own change.
namespace tarvo::editor {
void Editor::vimKey(const term::KeyEvent&) {}
void Editor::vimCommand(std::string_view) {}
}  // namespace tarvo::editor
