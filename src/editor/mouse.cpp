#include "editor/editor.hpp"

// Placeholder: mouse handling arrives in its own change.
namespace tarvo::editor {
void Editor::mouse(const term::MouseEvent&) {}
}  // namespace tarvo::editor
