#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "term/frame/cell_grid.hpp"
#include "term/frame/screen.hpp"

namespace tarvo::term {

// CONTRACT: the Screen in memory, for tests. Cells, cursor and clipboard are
// what was drawn; the *shown* accessors read the grid as of the last Show().
class SimScreen : public Screen {
 public:
  explicit SimScreen(Size size = {80, 24});

  // --- test side ---
  void QueueEvent(Event event);
  void QueueKey(uint16_t key, char32_t rune = 0, uint8_t mods = 0);
  void QueueText(std::u32string_view text);  // one Rune key per code point
  void SetSize(Size size);                   // resizes and queues a ResizeEvent
  Cell CellAt(int x, int y) const;           // last shown frame
  Style StyleAt(int x, int y) const;         // last shown frame
  // Row y of the last shown frame as UTF-8: main + combining of every cell,
  // continuation cells skipped, trailing blanks kept.
  std::string RowText(int y) const;
  std::optional<std::pair<int, int>> CursorPos() const;  // nullopt: hidden
  const std::vector<std::string>& ClipboardWrites() const { return clipboard_; }
  int ShowCount() const { return shows_; }
  int SyncCount() const { return syncs_; }
  bool Initialised() const { return initialised_; }
  bool Finalised() const { return finalised_; }
  bool MouseEnabled() const { return mouse_; }
  bool PasteEnabled() const { return paste_; }
  std::optional<Color> CursorColor() const { return cursor_color_; }
  void FailInitWith(std::string message);  // the next Init() fails

  // --- Screen ---
  Result<void> Init() override;
  void Fini() override;
  void EnableMouse() override;
  void EnablePaste() override;
  std::optional<Event> PollEvent() override;  // nullopt when the queue is empty
  bool HasPendingEvent() override;
  Size GetSize() const override;
  void SetDefaultStyle(Style style) override;
  void Clear() override;
  void SetCell(int x, int y, char32_t main, std::u32string_view combining, Style style) override;
  void SetAsciiCells(int x, int y, std::string_view ascii, Style style) override {
    drawing_.SetAscii(x, y, ascii, style);
  }
  void KeepRow(int y) override { drawing_.Keep(y); }
  void MoveRows(int top, int bottom, int n) override { drawing_.MoveRows(top, bottom, n); }
  void RowsStayed() override { drawing_.RowsStayed(); }
  // Whether the frame being drawn was said to keep its rows in place (tests).
  bool Stayed() const { return drawing_.Stayed(); }
  void ShowCursor(int x, int y) override;
  void HideCursor() override;
  void Show() override;
  void Sync() override;
  void SetClipboard(std::string_view bytes) override;
  void SetCursorColor(Color color) override { cursor_color_ = color; }

 private:
  CellGrid drawing_;
  CellGrid shown_;
  Style default_style_;
  std::optional<std::pair<int, int>> cursor_;
  std::optional<std::pair<int, int>> shown_cursor_;
  std::deque<Event> events_;
  std::vector<std::string> clipboard_;
  std::optional<std::string> init_failure_;
  int shows_ = 0;
  int syncs_ = 0;
  bool initialised_ = false;
  bool finalised_ = false;
  bool mouse_ = false;
  bool paste_ = false;
  std::optional<Color> cursor_color_;
};

}  // namespace tarvo::term
