#include "term/frame/terminal_kind.hpp"

#include <string>
#include <string_view>

namespace tarvo::term {

namespace {

bool IsLinuxConsole(std::string_view name) {
  return name == "linux" || name.starts_with("linux-");
}

}  // namespace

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
  return !IsLinuxConsole(term != nullptr ? term : "");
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
