// The cost of one key as the user feels it: Handle + Draw (which shows the
// frame) on an 80x24 simulated screen, at 10 KiB and at 8 MiB; and each key
// on the 8 MiB many-line file next to the 8 MiB files that are one line.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <string>

#include "corpus.hpp"
#include "editor/editor.hpp"
#include "term/frame/sim_screen.hpp"

namespace {
// Every allocation, so that a key's can be counted: a key needs none that
// a buffer kept from frame to frame would spare.
size_t g_allocations = 0;
}  // namespace

// None is inlined: where GCC sees their malloc and free meet a new or a
// delete (a profile-guided build inlines more), it takes that for a mismatch.
[[gnu::noinline]] void* operator new(size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept {
  std::free(p);
}

namespace {

using tarvo::editor::Editor;
namespace key = tarvo::term::key;

struct Session {
  explicit Session(size_t bytes) : Session(tarvo::bench::RealisticText(bytes)) {}
  explicit Session(std::string text) : screen(tarvo::term::Size{80, 24}) {
    const bool marked = text.find(tarvo::bench::kMiddleMark) != std::string::npos;
    tarvo::document::Document doc = tarvo::document::New("");
    doc.Content = std::move(text);
    editor = std::make_unique<Editor>(screen, std::move(doc), tarvo::editor::EditingMode::Edit);
    tarvo::text::Buffer& b = editor->Buffer;
    if (marked) {
      b.Find(tarvo::bench::kMiddleMark);
      b.Move(b.Cursor, false);
    } else {
      b.Cursor = b.LineStart(b.LineCount() / 2);
    }
    editor->ensureVisible();
    editor->Draw();
  }
  void Press(uint16_t code, char32_t rune = 0, uint8_t mods = 0) {
    editor->Handle(tarvo::term::KeyEvent{code, rune, mods});
    editor->Draw();
  }
  void Click(int x, int y) {
    editor->Handle(tarvo::term::MouseEvent{x, y, tarvo::term::button::Primary, 0});
    editor->Draw();
    editor->Handle(tarvo::term::MouseEvent{x, y, 0, 0});
    editor->Draw();
  }
  tarvo::term::SimScreen screen;
  std::unique_ptr<Editor> editor;
};

size_t SizeOf(const benchmark::State& state) {
  return static_cast<size_t>(state.range(0));
}

// Typing as people do: a line break now and then, so the line stays of a
// normal length however many iterations run.
void BM_TypeCharacter(benchmark::State& state) {
  Session s(SizeOf(state));
  int typed = 0;
  const size_t allocations = g_allocations;
  for (auto _ : state) {
    if (++typed % 64 == 0) {
      s.Press(key::Enter);
    } else {
      s.Press(key::Rune, U'x');
    }
  }
  state.counters["allocs_per_key"] = static_cast<double>(g_allocations - allocations) /
                                     static_cast<double>(std::max<int64_t>(typed, 1));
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

// One key on the many-line file (text 0), a one-line file (1 ASCII, 2
// TABs, 3 CJK, 4 mixed) or a long ASCII line between short lines (5), all
// of 8,323,072 bytes, the cursor in the middle line or the middle of the
// long line. Each iteration is two keys that leave the
// text and the cursor as they were; the time is per pair.
std::string EditorText(benchmark::State& state) {
  const int64_t text = state.range(0);
  if (text == 0) {
    state.SetLabel("lines");
    return tarvo::bench::RealisticText(tarvo::bench::kEditorFileBytes);
  }
  if (text == 5) {
    state.SetLabel("a long line between lines");
    const std::string lines = tarvo::bench::RealisticText(64 * 1024);
    return lines +
           tarvo::bench::OneLine(tarvo::bench::LineKind::kAscii,
                                 tarvo::bench::kEditorFileBytes - 2 * lines.size() - 1) +
           "\n" + lines;
  }
  state.SetLabel(std::string("one line, ") + tarvo::bench::kLineKindNames[text - 1]);
  return tarvo::bench::OneLine(static_cast<tarvo::bench::LineKind>(text - 1),
                               tarvo::bench::kEditorFileBytes);
}

void BM_KeyTypeInMiddle(benchmark::State& state) {
  Session s(EditorText(state));
  for (auto _ : state) {
    s.Press(key::Rune, U'x');
    s.Press(key::Backspace2);
  }
}

void BM_KeyTypeAtStart(benchmark::State& state) {
  Session s(EditorText(state));
  s.Press(key::Home, 0, tarvo::term::mod::Ctrl);
  for (auto _ : state) {
    s.Press(key::Rune, U'x');
    s.Press(key::Backspace2);
  }
}

void BM_KeyTypeAtEnd(benchmark::State& state) {
  Session s(EditorText(state));
  s.Press(key::End, 0, tarvo::term::mod::Ctrl);
  for (auto _ : state) {
    s.Press(key::Rune, U'x');
    s.Press(key::Backspace2);
  }
}

void BM_KeyEndHome(benchmark::State& state) {
  Session s(EditorText(state));
  for (auto _ : state) {
    s.Press(key::End);
    s.Press(key::Home);
  }
}

void BM_KeyCtrlEndCtrlHome(benchmark::State& state) {
  Session s(EditorText(state));
  for (auto _ : state) {
    s.Press(key::End, 0, tarvo::term::mod::Ctrl);
    s.Press(key::Home, 0, tarvo::term::mod::Ctrl);
  }
}

void BM_KeyPageDownUp(benchmark::State& state) {
  Session s(EditorText(state));
  for (auto _ : state) {
    s.Press(key::PgDn);
    s.Press(key::PgUp);
  }
}

void BM_KeyRightLeft(benchmark::State& state) {
  Session s(EditorText(state));
  for (auto _ : state) {
    s.Press(key::Right);
    s.Press(key::Left);
  }
}

void BM_KeyDownUp(benchmark::State& state) {
  Session s(EditorText(state));
  for (auto _ : state) {
    s.Press(key::Down);
    s.Press(key::Up);
  }
}

// Two clicks in the text area, each a press and a release.
void BM_KeyClick(benchmark::State& state) {
  Session s(EditorText(state));
  for (auto _ : state) {
    s.Click(20, 5);
    s.Click(40, 3);
  }
}

#define TEXTS DenseRange(0, 5)
BENCHMARK(BM_KeyTypeInMiddle)->TEXTS;
BENCHMARK(BM_KeyTypeAtStart)->TEXTS;
BENCHMARK(BM_KeyTypeAtEnd)->TEXTS;
BENCHMARK(BM_KeyEndHome)->TEXTS;
BENCHMARK(BM_KeyCtrlEndCtrlHome)->TEXTS;
BENCHMARK(BM_KeyPageDownUp)->TEXTS;
BENCHMARK(BM_KeyRightLeft)->TEXTS;
BENCHMARK(BM_KeyDownUp)->TEXTS;
BENCHMARK(BM_KeyClick)->TEXTS;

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
