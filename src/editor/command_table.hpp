#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tarvo::editor {

class Editor;

// A command of the editor, the one place its body is written. The toolbar
// draws the rows that have a label, in the table's order; a key runs the row
// with that key, in every mode and Vim state; a toolbar button names its row
// by word.
struct CommandRow {
  std::string_view word;   // how the command is named from outside
  std::string_view label;  // its toolbar button, printable ASCII; empty: none
  uint16_t key = 0;        // the term::ControlCode that runs it; 0: none
  void (*run)(Editor&) = nullptr;
};

std::span<const CommandRow> Commands();
// The row with that word or key; null when there is none.
const CommandRow* CommandByWord(std::string_view word);
const CommandRow* CommandByKey(uint16_t key);

}  // namespace tarvo::editor
