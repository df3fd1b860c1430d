/*
 * Keeps a terminal in memory for tests. Cells are set in a drawing grid and copied, with the
 * cursor, to the shown grid only when Show or Sync settles it, so tests read what the last frame
 * displayed. Events are queued by the test and handed out in order by PollEvent, and an empty
 * queue reads as input having ended. Init can be made to fail once with a given message, and Show
 * and Sync are counted apart.
 */
#include "term/frame/sim_screen.hpp"

#include <utility>

#include "unicode/utf8.hpp"

namespace tarvo::term {

SimScreen::SimScreen(Size size) : drawing_(size), shown_(size) {}

void SimScreen::QueueEvent(Event event) {
  events_.push_back(std::move(event));
}

void SimScreen::QueueKey(uint16_t key, char32_t rune, uint8_t mods) {
  events_.push_back(KeyEvent{key, rune, mods});
}

void SimScreen::QueueText(std::u32string_view text) {
  for (char32_t cp : text) events_.push_back(KeyEvent{key::Rune, cp, 0});
}

void SimScreen::SetSize(Size size) {
  // The terminal keeps showing what fits until the next frame arrives.
  drawing_.Resize(size);
  // The resize event reports the size the drawing grid holds after resizing rather than the size
  // passed in.
  shown_.Resize(size);
  const Size now = drawing_.GetSize();
  events_.push_back(ResizeEvent{now.width, now.height});
}

Cell SimScreen::CellAt(int x, int y) const {
  const Size size = shown_.GetSize();
  // Reads outside the screen return a default Cell instead of failing, so tests may probe past the
  // edges.
  if (x < 0 || y < 0 || x >= size.width || y >= size.height) return Cell{};
  return shown_.At(x, y);
}

Style SimScreen::StyleAt(int x, int y) const {
  return CellAt(x, y).style;
}

std::string SimScreen::RowText(int y) const {
  std::string text;
  const Size size = shown_.GetSize();
  if (y < 0 || y >= size.height) return text;
  for (int x = 0; x < size.width; ++x) {
    const Cell cell = shown_.At(x, y);
    // Cells of width 0 add no text, and combining marks follow their main character.
    if (cell.width == 0) continue;
    unicode::AppendUtf8(text, cell.main);
    for (char32_t cp : cell.combining) unicode::AppendUtf8(text, cp);
  }
  return text;
}

std::optional<std::pair<int, int>> SimScreen::CursorPos() const {
  return shown_cursor_;
}

void SimScreen::FailInitWith(std::string message) {
  init_failure_ = std::move(message);
}

Result<void> SimScreen::Init() {
  if (init_failure_) {
    // The message is moved out and reset, so only the next Init fails and a later one succeeds.
    std::string message = std::move(*init_failure_);
    init_failure_.reset();
    return Fail(std::move(message));
  }
  initialised_ = true;
  return {};
}

void SimScreen::Fini() {
  finalised_ = true;
}
void SimScreen::EnableMouse() {
  mouse_ = true;
}
void SimScreen::EnablePaste() {
  paste_ = true;
}

std::optional<Event> SimScreen::PollEvent() {
  if (events_.empty()) return std::nullopt;
  Event event = std::move(events_.front());
  events_.pop_front();
  return event;
}

bool SimScreen::HasPendingEvent() {
  return !events_.empty();
}

Size SimScreen::GetSize() const {
  return drawing_.GetSize();
}
void SimScreen::SetDefaultStyle(Style style) {
  default_style_ = style;
}
void SimScreen::Clear() {
  drawing_.Clear(default_style_);
}

void SimScreen::SetCell(int x, int y, char32_t main, std::u32string_view combining, Style style) {
  drawing_.Set(x, y, main, combining, style);
}

void SimScreen::ShowCursor(int x, int y) {
  cursor_ = std::make_pair(x, y);
}
void SimScreen::HideCursor() {
  cursor_.reset();
}

void SimScreen::Show() {
  // Settling before the copy means shown_, which CellAt and RowText read, always holds a settled
  // grid.
  drawing_.Settle();
  shown_ = drawing_;
  shown_cursor_ = cursor_;
  ++shows_;
}

void SimScreen::Sync() {
  drawing_.Settle();
  shown_ = drawing_;
  shown_cursor_ = cursor_;
  ++syncs_;
}

void SimScreen::SetClipboard(std::string_view bytes) {
  clipboard_.emplace_back(bytes);
}

}  // namespace tarvo::term
