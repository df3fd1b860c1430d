#include "editor/editor.hpp"

// Placeholder: dialogs and prompts arrive in their own change.
namespace tarvo::editor {
void Editor::prompt(std::string, std::string, std::function<void(std::string)>) {}
void Editor::confirm(std::string, std::function<void(char32_t)>) {}
void Editor::promptKey(const term::KeyEvent&) {}
void Editor::promptInsert(std::string_view) {}
void Editor::drawDialog() {}
void Editor::drawHelp() {}
}  // namespace tarvo::editor
