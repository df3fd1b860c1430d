#include "editor/run.hpp"

#include <exception>

#include "editor/editor.hpp"
#include "term/tty_screen.hpp"

namespace tarvo::editor {

namespace {

// Gives the terminal back however RunOn is left.
class ScreenFinaliser {
 public:
  explicit ScreenFinaliser(term::Screen& screen) : screen_(screen) {}
  ~ScreenFinaliser() { screen_.Fini(); }
  ScreenFinaliser(const ScreenFinaliser&) = delete;
  ScreenFinaliser& operator=(const ScreenFinaliser&) = delete;

 private:
  term::Screen& screen_;
};

void Loop(Editor& editor, term::Screen& screen) {
  while (!editor.quitting) {
    // A frame nobody can see is not worth drawing: handle what is already
    // waiting first, so the frame before a blocking wait shows it all.
    if (!screen.HasPendingEvent()) editor.Draw();
    std::optional<term::Event> event = screen.PollEvent();
    if (!event) return;
    editor.Handle(*event);
  }
}

}  // namespace

Result<void> RunOn(term::Screen& screen, document::Document doc, std::string mode, bool mouse) {
  if (Result<void> init = screen.Init(); !init) {
    return Fail(Error::Wrap("需要交互式终端 / SSH PTY: ", init.error()));
  }
  ScreenFinaliser finaliser(screen);
  try {
    if (mouse) screen.EnableMouse();
    screen.EnablePaste();
    Editor editor(screen, std::move(doc), std::move(mode));
    Loop(editor, screen);
  } catch (const std::exception& e) {
    return Fail(std::string("tarvo: ") + e.what());
  }
  return {};
}

Result<void> Run(document::Document doc, std::string mode, bool mouse) {
  Result<std::unique_ptr<term::TtyScreen>> screen = term::TtyScreen::Create();
  if (!screen) return Fail(screen.error());
  Result<void> result = RunOn(**screen, std::move(doc), std::move(mode), mouse);
  const int signal = (*screen)->EndSignal();
  screen->reset();
  // Ended by a signal: the terminal is restored, now die the way the
  // sender expects, so a shell sees 128 + the signal.
  if (signal != 0) term::DieBySignal(signal);
  return result;
}

}  // namespace tarvo::editor
