// The editor with a fault trigger compiled in, for tests only: it runs as
// tarvo does, on the terminal, but F12 makes a real fault of the kind the
// first argument names ("null", "overflow" or "abort") while the editor is
// running. Usage: faulting_tarvo KIND PATH
#include <signal.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "app/run.hpp"
#include "document/document.hpp"
#include "term/tty/tty_screen.hpp"

namespace {

using tarvo::term::Event;

__attribute__((no_sanitize("undefined"))) void WriteThroughNull() {
  *static_cast<int volatile*>(nullptr) = 1;
}

[[gnu::noinline]] int Recurse(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth == INT_MAX) return 0;
  return Recurse(depth + 1) + frame[0];
}

void Overflow() {
  Recurse(0);
}

void Abort() {
  std::abort();
}

// The terminal screen, passed through, but F12 faults.
class FaultingScreen final : public tarvo::term::Screen {
 public:
  FaultingScreen(tarvo::term::Screen& screen, void (*fault)()) : screen_(screen), fault_(fault) {}

  tarvo::Result<void> Init() override { return screen_.Init(); }
  void Fini() override { screen_.Fini(); }
  void EnableMouse() override { screen_.EnableMouse(); }
  void EnablePaste() override { screen_.EnablePaste(); }
  std::optional<Event> PollEvent() override {
    std::optional<Event> event = screen_.PollEvent();
    const auto* key = event ? std::get_if<tarvo::term::KeyEvent>(&*event) : nullptr;
    if (key && key->key == tarvo::term::key::F(12)) fault_();
    return event;
  }
  bool HasPendingEvent() override { return screen_.HasPendingEvent(); }
  int EndSignal() const override { return screen_.EndSignal(); }
  tarvo::term::Size GetSize() const override { return screen_.GetSize(); }
  void SetDefaultStyle(tarvo::term::Style style) override { screen_.SetDefaultStyle(style); }
  void Clear() override { screen_.Clear(); }
  void SetCell(int x, int y, char32_t main, std::u32string_view combining,
               tarvo::term::Style style) override {
    screen_.SetCell(x, y, main, combining, style);
  }
  void SetAsciiCells(int x, int y, std::string_view ascii, tarvo::term::Style style) override {
    screen_.SetAsciiCells(x, y, ascii, style);
  }
  void KeepRow(int y) override { screen_.KeepRow(y); }
  void MoveRows(int top, int bottom, int n) override { screen_.MoveRows(top, bottom, n); }
  void RowsStayed() override { screen_.RowsStayed(); }
  void ShowCursor(int x, int y) override { screen_.ShowCursor(x, y); }
  void HideCursor() override { screen_.HideCursor(); }
  void Show() override { screen_.Show(); }
  void Sync() override { screen_.Sync(); }
  void SetClipboard(std::string_view bytes) override { screen_.SetClipboard(bytes); }
  void SetCursorColor(tarvo::term::Color color) override { screen_.SetCursorColor(color); }

 private:
  tarvo::term::Screen& screen_;
  void (*fault_)();
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string_view kind = argv[1];
  void (*fault)() = kind == "null" ? WriteThroughNull : kind == "overflow" ? Overflow : Abort;
  // No alternate stack but the screen's own: the sanitizers bring one.
  stack_t none{};
  none.ss_flags = SS_DISABLE;
  sigaltstack(&none, nullptr);

  tarvo::Result<tarvo::document::Document> doc = tarvo::document::Open(argv[2]);
  if (!doc) return 1;
  tarvo::Result<std::unique_ptr<tarvo::term::TtyScreen>> screen = tarvo::term::TtyScreen::Create();
  if (!screen) return 1;
  FaultingScreen faulting(**screen, fault);
  using tarvo::editor::EditingMode;
  return tarvo::app::RunOn(faulting, std::move(*doc), EditingMode::Edit, true) ? 0 : 1;
}
