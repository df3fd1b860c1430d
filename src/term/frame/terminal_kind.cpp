#include "term/frame/terminal_kind.hpp"

#include <string>
#include <string_view>

namespace tarvo::term {

namespace {

bool IsLinuxConsole(std::string_view name) {
  return name == "linux" || name.starts_with("linux-");
}

constexpr TerminalCaps kXterm{.scroll_region = true,
                              .scroll_lines = true,
                              .insert_delete_lines = true,
                              .back_color_erase = true,
                              .save_cursor = true};
constexpr TerminalCaps kNoBce{
    .scroll_region = true, .scroll_lines = true, .insert_delete_lines = true, .save_cursor = true};
constexpr TerminalCaps kLinesOnly{.scroll_region = true,
                                  .insert_delete_lines = true,
                                  .back_color_erase = true,
                                  .save_cursor = true};
constexpr TerminalCaps kNoBceLines{
    .scroll_region = true, .insert_delete_lines = true, .save_cursor = true};
constexpr TerminalCaps kRegionOnly{.scroll_region = true, .save_cursor = true};

struct Family {
  std::string_view name;  // TERM is it, or it and "-" or "." and a variant
  TerminalCaps caps;
};

// Longer names first: the first family that matches counts. Terminals whose
// entries ncurses does not ship under the name of the family they claim
// are left out, so that each line can be checked against the database.
constexpr Family kFamilies[] = {
    {"xterm-kitty", {}},    {"xterm-ghostty", {}},  {"rxvt-unicode", kXterm}, {"xterm", kXterm},
    {"rxvt", kLinesOnly},   {"screen", kNoBce},     {"tmux", kNoBce},         {"linux", kLinesOnly},
    {"vt100", kRegionOnly}, {"vt220", kNoBceLines}, {"alacritty", kXterm},    {"st", kXterm},
    {"vte", kXterm},        {"gnome", kLinesOnly},  {"putty", kXterm},        {"konsole", kXterm},
    {"iterm2", kXterm},     {"mintty", kXterm},     {"ms-terminal", kXterm},
};

bool InFamily(std::string_view term, std::string_view family) {
  if (!term.starts_with(family)) return false;
  return term.size() == family.size() || term[family.size()] == '-' || term[family.size()] == '.';
}

bool IsRxvt(std::string_view name) {
  return name.starts_with("rxvt");
}

bool IsSet(const char* value) {
  return value != nullptr && *value != '\0';
}

}  // namespace

TerminalCaps DetectCaps(const char* term) {
  const std::string_view name = term != nullptr ? term : "";
  for (const Family& family : kFamilies) {
    if (InFamily(name, family.name)) return family.caps;
  }
  return {};
}

ColorMode DetectColorMode(const char* term, const char* colorterm) {
  const std::string_view name = term != nullptr ? term : "";
  const std::string_view depth = colorterm != nullptr ? colorterm : "";
  // The console takes 24-bit colours too, and shows the nearest of its 16.
  if (IsLinuxConsole(name)) return ColorMode::LinuxConsole;
  if (depth == "truecolor" || depth == "24bit") return ColorMode::TrueColor;
  if (name.find("256color") != std::string_view::npos) return ColorMode::Palette256;
  return ColorMode::Basic16;
}

bool TakesCursorColor(const char* term) {
  const std::string_view name = term != nullptr ? term : "";
  return !IsLinuxConsole(name) && !IsRxvt(name);
}

bool DrawsOwnCursor(const char* term, const char* sty, const char* tmux) {
  return IsRxvt(term != nullptr ? term : "") || (IsSet(sty) && !IsSet(tmux));
}

Result<void> CheckCursorAddressing(const char* term) {
  const std::string_view name = term != nullptr ? term : "";
  // "dumb-emacs-ansi" and the like have colours but no cursor movement.
  if (name == "dumb" || name.starts_with("dumb-") || name == "unknown") {
    return Fail("TERM=" + std::string(name) + " names a terminal that cannot move its cursor");
  }
  return {};
}

}  // namespace tarvo::term
