#include "app/run.hpp"

#include <unistd.h>

#include <exception>
#include <new>
#include <optional>

#include "app/rescue.hpp"
#include "editor/editor.hpp"
#include "editor/styles.hpp"
#include "term/tty/tty_screen.hpp"
#include "term/tty/tty_signals.hpp"
#include "term/tty/tty_write.hpp"

namespace tarvo::app {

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

void Loop(editor::Editor& editor, term::Screen& screen, CrashRescue& crash) {
  for (bool first = true; !editor.quitting; first = false) {
    // A frame nobody can see is not worth drawing: handle what is already
    // waiting first, so the frame before a blocking wait shows it all. The
    // first frame comes at once, keys typed ahead or not; the text's digest
    // right after it, before any input is handled.
    if (first || !screen.HasPendingEvent()) {
      editor.Draw();
      editor.Buffer.SettleRevision();
    }
    std::optional<term::Event> event = screen.PollEvent();
    if (!event) return;
    crash.Changing();
    editor.Handle(*event);
    crash.Settled();
  }
}

std::string RescueNow(const editor::Editor& editor) {
  if (!editor.Buffer.Dirty()) return "";
  return RescueNotice(WriteRescue(editor.Buffer));
}

// No signal may take unsaved text with it: a dropped connection, a polite
// kill, a timer or a signal sent by mistake all end the run here. Input that
// ended without a quit is a terminal gone too: under a shell the hang-up's
// SIGHUP goes to the shell, and reaches tarvo only later if at all.
// Runs on the main thread after the loop, never inside a signal handler.
std::string Rescue(const editor::Editor& editor, int signal) {
  if (signal == 0 && editor.quitting) return "";
  return RescueNow(editor);
}

constexpr std::string_view kProgram = "tarvo: ";

// What ended the run, and where its text went; memory that ran out is said
// in words.
std::string FaultMessage(const std::exception& e,
                         const std::optional<Result<std::string>>& rescued) {
  const bool no_memory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
  std::string message = std::string(kProgram) + (no_memory ? "out of memory" : e.what());
  if (rescued) message += "; " + RescueNotice(*rescued).substr(kProgram.size());
  return message;
}

}  // namespace

Result<RunEnd> RunOn(term::Screen& screen, document::Document doc, editor::EditingMode mode,
                     bool mouse, Line start_line) {
  if (Result<void> init = screen.Init(); !init) {
    return Fail(Error::Wrap("需要交互式终端 / SSH PTY: ", init.error()));
  }
  ScreenFinaliser finaliser(screen);
  RunEnd end;
  std::optional<editor::Editor> editor;
  std::optional<CrashRescue> crash;
  try {
    if (mouse) screen.EnableMouse();
    screen.EnablePaste();
    // A dark default cursor would vanish on the theme's dark background.
    screen.SetCursorColor(editor::styleNormal.fg);
    editor.emplace(screen, std::move(doc), mode);
    editor->showLine(start_line);
    crash.emplace(editor->Buffer);
    Loop(*editor, screen, *crash);
    end.notice = Rescue(*editor, screen.EndSignal());
  } catch (const std::exception& e) {
    // A fault of ours must not take the text with it either, nor memory
    // running out: the rescue set aside for a crash needs none.
    return Fail(FaultMessage(e, editor && crash && editor->Buffer.Dirty()
                                    ? std::optional(crash->WriteNow())
                                    : std::nullopt));
  }
  return end;
}

Result<void> Run(document::Document doc, editor::EditingMode mode, bool mouse, Line start_line) {
  Result<std::unique_ptr<term::TtyScreen>> screen = term::TtyScreen::Create();
  if (!screen) return Fail(screen.error());
  Result<RunEnd> end = RunOn(**screen, std::move(doc), mode, mouse, start_line);
  const int signal = (*screen)->EndSignal();
  screen->reset();
  // Only now, on the terminal as the user left it (or nowhere, after a
  // hang-up: the write then fails and nothing is lost but the line). A
  // terminal that stopped reading gets a moment, not forever.
  if (end && !end->notice.empty()) {
    term::WriteWithin(STDERR_FILENO, end->notice + "\n", term::kLeavingWaitMs);
  }
  // Ended by a signal: the terminal is restored, now die the way the
  // sender expects, so a shell sees 128 + the signal.
  if (signal != 0) term::tty_signals::DieBySignal(signal);
  if (!end) return Fail(end.error());
  return {};
}

}  // namespace tarvo::app
