#pragma once

#include <optional>
#include <string_view>
#include <utility>

namespace tarvo::editor {

// How keys are read: the plain edit mode or the basic Vim mode; F4 switches.
enum class EditingMode { Edit, Vim };

// Where the Vim mode stands; not read in the edit mode.
enum class VimState { Normal, Insert, Visual };

// The mode a --mode word names, compared exactly; none for any other word.
constexpr std::optional<EditingMode> ParseMode(std::string_view word) {
  if (word == "edit") return EditingMode::Edit;
  if (word == "vim") return EditingMode::Vim;
  return std::nullopt;
}

// The status row's name for the mode and, in Vim, the state.
constexpr std::string_view StatusLabel(EditingMode mode, VimState state) {
  if (mode == EditingMode::Edit) return "EDIT";
  switch (state) {
    case VimState::Normal:
      return "VIM / NORMAL";
    case VimState::Insert:
      return "VIM / INSERT";
    case VimState::Visual:
      return "VIM / VISUAL";
  }
  std::unreachable();
}

}  // namespace tarvo::editor
