// The cost of one key as the user feels it: Handle + Draw (which shows the
// frame) on an 80x24 simulated screen, at 10 KiB and at 8 MiB.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

#include "corpus.hpp"
#include "editor/editor.hpp"
#include "term/sim_screen.hpp"

namespace {

using tarvo::editor::Editor;
namespace key = tarvo::term::key;

struct Session {
  explicit Session(size_t bytes) : screen(tarvo::term::Size{80, 24}) {
    tarvo::document::Document doc = tarvo::document::New("");
    doc.Content = tarvo::bench::RealisticText(bytes);
    editor = std::make_unique<Editor>(screen, std::move(doc), tarvo::editor::EditingMode::Edit);
    const tarvo::Line middle = editor->Buffer.LineCount() / 2;
    editor->Buffer.Cursor = editor->Buffer.LineStart(middle);
    editor->ensureVisible();
    editor->Draw();
  }
  void Press(uint16_t code, char32_t rune = 0) {
    editor->Handle(tarvo::term::KeyEvent{code, rune, 0});
    editor->Draw();
  }
  tarvo::term::SimScreen screen;
  std::unique_ptr<Editor> editor;
};

size_t SizeOf(const benchmark::State& state) { return static_cast<size_t>(state.range(0)); }

// Typing as people do: a line break now and then, so the line stays of a
// normal length however many iterations run.
void BM_TypeCharacter(benchmark::State& state) {
  Session s(SizeOf(state));
  int typed = 0;
  for (auto _ : state) {
    if (++typed % 64 == 0) {
      s.Press(key::Enter);
    } else {
      s.Press(key::Rune, U'x');
    }
  }
}

void BM_DownThenUp(benchmark::State& state) {
  Session s(SizeOf(state));
  for (auto _ : state) {
    s.Press(key::Down);
    s.Press(key::Up);
  }
}

void BM_PageDownThenUp(benchmark::State& state) {
  Session s(SizeOf(state));
  for (auto _ : state) {
    s.Press(key::PgDn);
    s.Press(key::PgUp);
  }
}

void BM_TypeThenBackspace(benchmark::State& state) {
  Session s(SizeOf(state));
  for (auto _ : state) {
    s.Press(key::Rune, U'x');
    s.Press(key::Backspace2);
  }
}

void BM_UndoThenRedo(benchmark::State& state) {
  Session s(SizeOf(state));
  s.Press(key::Rune, U'x');
  for (auto _ : state) {
    s.Press(key::Ctrl('z'));
    s.Press(key::Ctrl('y'));
  }
}

constexpr int64_t kSmall = 10 * 1024;
// Just under the limit, so that typing is still accepted.
constexpr int64_t kLarge = 8 * 1024 * 1024 - 64 * 1024;

BENCHMARK(BM_TypeCharacter)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_DownThenUp)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_PageDownThenUp)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_TypeThenBackspace)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_UndoThenRedo)->Arg(kSmall)->Arg(kLarge);

// Peak memory of an 8 MiB session after 1,000 typed characters.
void BM_PeakMemoryAfterTyping(benchmark::State& state) {
  for (auto _ : state) {
    Session s(static_cast<size_t>(kLarge));
    for (int i = 0; i < 1000; ++i) s.Press(key::Rune, U'x');
  }
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) state.SetLabel(line);
  }
}
BENCHMARK(BM_PeakMemoryAfterTyping)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
