#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "term/frame/cell_grid.hpp"
#include "term/frame/renderer.hpp"
#include "term/frame/screen.hpp"
#include "term/input/input_decoder.hpp"

namespace tarvo::term {

// The Screen on the controlling terminal. Only one can be initialised at a
// time: the signal handlers that restore the terminal are process-wide.
class TtyScreen final : public Screen {
 public:
  // Opens /dev/tty; without a controlling terminal the error is the OS's.
  static Result<std::unique_ptr<TtyScreen>> Create();
  ~TtyScreen() override;
  TtyScreen(const TtyScreen&) = delete;
  TtyScreen& operator=(const TtyScreen&) = delete;

  Result<void> Init() override;
  void Fini() override;
  void EnableMouse() override;
  void EnablePaste() override;

  std::optional<Event> PollEvent() override;
  bool HasPendingEvent() override;
  int EndSignal() const override;

  Size GetSize() const override { return size_; }
  void SetDefaultStyle(Style style) override { default_style_ = style; }
  void Clear() override { grid_.Clear(default_style_); }
  void SetCell(int x, int y, char32_t main, std::u32string_view combining, Style style) override {
    grid_.Set(x, y, main, combining, style);
  }
  void SetAsciiCells(int x, int y, std::string_view ascii, Style style) override {
    grid_.SetAscii(x, y, ascii, style);
  }
  void KeepRow(int y) override { grid_.Keep(y); }
  void MoveRows(int top, int bottom, int n) override { grid_.MoveRows(top, bottom, n); }
  void RowsStayed() override { grid_.RowsStayed(); }
  void ShowCursor(int x, int y) override { cursor_ = CursorState{true, x, y}; }
  void HideCursor() override { cursor_.visible = false; }
  void Show() override;
  void Sync() override;
  void SetClipboard(std::string_view bytes) override;
  void SetCursorColor(Color color) override;

 private:
  explicit TtyScreen(int fd);

  // One round of waiting: timeout_ms < 0 blocks, 0 only looks.
  void Pump(int timeout_ms);
  void HandleWakeups();
  void Push(std::vector<Event> events);
  void TakeAnswers();
  void UpdateModes();
  void Write(std::string_view bytes);

  int fd_ = -1;
  bool initialised_ = false;
  bool input_ended_ = false;
  bool regain_ = false;  // the foreground was lost without a stop
  // The last read took all there was: looking again before the next frame
  // would cost a system call per key and rarely find more.
  bool input_drained_ = false;
  bool mouse_ = false;
  bool paste_ = false;
  std::string cursor_color_;  // the sequence that sets it; empty when not set
  // The first frame asks for the colour tarvo's replaces; until the answer
  // or the device attributes after it come, awaiting_. cursor_restore_ sets
  // back the colour answered; empty while none was.
  bool own_cursor_ = false;  // DrawsOwnCursor
  bool asked_ = false;
  bool awaiting_ = false;
  std::string cursor_restore_;
  int end_signal_ = 0;
  Size size_;
  Style default_style_;
  CellGrid grid_;
  CursorState cursor_;
  std::optional<Renderer> renderer_;
  InputDecoder decoder_;
  std::deque<Event> events_;
  std::vector<Event> fed_;  // what the last read decoded to, kept for its room
};

}  // namespace tarvo::term
