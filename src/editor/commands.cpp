#include "editor/editor.hpp"

// Placeholder: commands arrive in their own change.
namespace tarvo::editor {
void Editor::action(std::string_view) {}
void Editor::find() {}
void Editor::copy(bool) {}
void Editor::changeMode() {}
}  // namespace tarvo::editor
