#include "editor/editor.hpp"

// Placeholder: file commands arrive in their own change.
namespace tarvo::editor {
void Editor::guard(std::function<void()>) {}
void Editor::save(bool, std::function<void()>) {}
void Editor::newFile() {}
void Editor::openFile() {}
void Editor::quit() {}
}  // namespace tarvo::editor
