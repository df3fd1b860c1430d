// Buffer operations at 10 KiB and at 8 MiB, and on 8 MiB files that are one
// line: one keystroke's work must not grow with the file or the line; Find
// and ReplaceAll are linear. The second argument is the text: 0 many lines,
// then one line of ASCII, of TABs, of CJK and of mixed text (see the label).
#include "text/buffer.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "corpus.hpp"

namespace {

using tarvo::Line;
using tarvo::Pos;
using tarvo::text::Buffer;

constexpr int64_t kSmall = 10 * 1024;
constexpr auto kLarge = static_cast<int64_t>(tarvo::bench::kEditorFileBytes);
constexpr int kBatch = 1024;

tarvo::document::Document Doc(benchmark::State& state) {
  tarvo::document::Document doc;
  const auto bytes = static_cast<size_t>(state.range(0));
  const int64_t text = state.range(1);
  if (text == 0) {
    doc.Content = tarvo::bench::RealisticText(bytes);
    state.SetLabel("lines");
  } else {
    const auto kind = static_cast<tarvo::bench::LineKind>(text - 1);
    doc.Content = tarvo::bench::OneLine(kind, bytes);
    state.SetLabel(std::string("one line, ") + tarvo::bench::kLineKindNames[text - 1]);
  }
  return doc;
}

// A buffer with the cursor a few characters into its middle line, or in the
// middle of its only line.
Buffer Middle(benchmark::State& state) {
  Buffer b(Doc(state));
  if (b.LineCount() > 1) {
    b.Cursor = b.LineStart(b.LineCount() / 2) + 6;
  } else {
    b.Find(tarvo::bench::kMiddleMark);
    b.Move(b.Cursor, false);
  }
  return b;
}

void Report(benchmark::State& state, const Buffer& b) {
  state.counters["bytes_per_cp"] =
      static_cast<double>(b.MemoryBytes()) / static_cast<double>(b.Length().value());
}

// Times only what f does, for operations that need an untimed partner.
template <class F>
void Timed(benchmark::State& state, F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  const auto t1 = std::chrono::steady_clock::now();
  state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
}

// Building the buffer from a loaded document, which hands its bytes over.
void BM_Load(benchmark::State& state) {
  tarvo::document::Document doc = Doc(state);
  doc.Revision = tarvo::document::Hash(doc.Content);
  for (auto _ : state) {
    tarvo::document::Document copy = doc;
    Timed(state, [&] {
      Buffer b(std::move(copy));
      benchmark::DoNotOptimize(b.Length());
    });
  }
}

void BM_InsertChar(benchmark::State& state) {
  Buffer b = Middle(state);
  const Pos start = b.Cursor;
  int n = 0;
  for (auto _ : state) {
    b.Replace("x");
    if (++n == kBatch) {
      state.PauseTiming();
      b.Anchor = start;
      b.Replace("");
      n = 0;
      state.ResumeTiming();
    }
  }
  Report(state, b);
}

void BM_Backspace(benchmark::State& state) {
  Buffer b = Middle(state);
  const std::string batch(kBatch, 'x');
  int n = 0;
  b.Replace(batch);
  for (auto _ : state) {
    b.Delete(true);
    if (++n == kBatch) {
      state.PauseTiming();
      b.Replace(batch);
      n = 0;
      state.ResumeTiming();
    }
  }
}

void BM_Undo(benchmark::State& state) {
  Buffer b = Middle(state);
  b.Replace("x");
  for (auto _ : state) {
    Timed(state, [&] { b.Undo(); });
    b.Redo();
  }
}

void BM_Redo(benchmark::State& state) {
  Buffer b = Middle(state);
  b.Replace("x");
  for (auto _ : state) {
    b.Undo();
    Timed(state, [&] { b.Redo(); });
  }
}

void BM_Prev(benchmark::State& state) {
  const Buffer b = Middle(state);
  for (auto _ : state) benchmark::DoNotOptimize(b.Prev(b.Cursor));
}

void BM_Next(benchmark::State& state) {
  const Buffer b = Middle(state);
  for (auto _ : state) benchmark::DoNotOptimize(b.Next(b.Cursor));
}

void BM_Location(benchmark::State& state) {
  const Buffer b = Middle(state);
  for (auto _ : state) benchmark::DoNotOptimize(b.Location());
}

void BM_VisualColumn(benchmark::State& state) {
  const Buffer b = Middle(state);
  for (auto _ : state) benchmark::DoNotOptimize(b.VisualColumn());
}

void BM_Vertical(benchmark::State& state) {
  Buffer b = Middle(state);
  Line delta = 1;
  for (auto _ : state) {
    b.Vertical(delta, false);
    delta = -delta;
  }
}

// A click: the position at a display column of a line.
void BM_AtColumn(benchmark::State& state) {
  const Buffer b = Middle(state);
  const tarvo::Line line = b.LineOf(b.Cursor);
  const tarvo::Column column = b.VisualColumn();
  tarvo::Column delta = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.AtColumn(line, column + delta));
    delta = (delta + 7) % 40;
  }
}

// Drawing one screen line from the display column where the cursor is.
void BM_ClustersOfScreenLine(benchmark::State& state) {
  const Buffer b = Middle(state);
  const tarvo::Line line = b.LineOf(b.Cursor);
  const tarvo::Column left = b.VisualColumn();
  for (auto _ : state) {
    int64_t width = 0;
    b.ForEachClusterFrom(line, left, [&](const tarvo::text::Cluster& c) {
      width += c.width.value();
      return width < 80;
    });
    benchmark::DoNotOptimize(width);
  }
}

void BM_LineStart(benchmark::State& state) {
  const Buffer b = Middle(state);
  const Line lines = b.LineCount();
  Line line = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.LineStart(line));
    line = (line + 7919) % lines.value();
  }
}

void BM_LineOf(benchmark::State& state) {
  const Buffer b = Middle(state);
  const int64_t length = b.Length().value();
  int64_t p = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.LineOf(p));
    p = (p + 104729) % length;
  }
}

// Asked on every frame: after a change of length it needs no comparison.
void BM_Dirty(benchmark::State& state) {
  Buffer b = Middle(state);
  b.Replace("x");
  for (auto _ : state) benchmark::DoNotOptimize(b.Dirty());
}

// Typing a character and deleting it again gives a text of the saved
// length: the first Dirty after that compares once.
void BM_DirtyAfterTypeAndBackspace(benchmark::State& state) {
  Buffer b = Middle(state);
  for (auto _ : state) {
    b.Replace("x");
    b.Delete(true);
    Timed(state, [&] { benchmark::DoNotOptimize(b.Dirty()); });
  }
}

void BM_FindNoMatch(benchmark::State& state) {
  Buffer b = Middle(state);
  for (auto _ : state) benchmark::DoNotOptimize(b.Find("zebra"));
  state.SetBytesProcessed(state.iterations() * b.Utf8Size().value());
}

void BM_ReplaceAll(benchmark::State& state) {
  Buffer b = Middle(state);
  int64_t count = 0;
  for (auto _ : state) {
    Timed(state, [&] { count = b.ReplaceAll("value", "VALUE"); });
    b.Undo();
  }
  state.counters["matches"] = static_cast<double>(count);
  state.SetBytesProcessed(state.iterations() * b.Utf8Size().value());
}

// Many lines at both sizes; then the one-line files.
// Undoing a replace-all: the whole text goes back.
void BM_UndoReplaceAll(benchmark::State& state) {
  Buffer b = Middle(state);
  for (auto _ : state) {
    b.ReplaceAll("value", "VALUE");
    Timed(state, [&] { b.Undo(); });
  }
}

#define SIZES Args({kSmall, 0})->Args({kLarge, 0})
#define TEXTS SIZES->Args({kLarge, 1})->Args({kLarge, 2})->Args({kLarge, 3})->Args({kLarge, 4})
BENCHMARK(BM_Load)->TEXTS->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertChar)->TEXTS;
BENCHMARK(BM_Backspace)->TEXTS;
BENCHMARK(BM_Undo)->TEXTS->UseManualTime();
BENCHMARK(BM_Redo)->TEXTS->UseManualTime();
BENCHMARK(BM_Prev)->TEXTS;
BENCHMARK(BM_Next)->TEXTS;
BENCHMARK(BM_Location)->TEXTS;
BENCHMARK(BM_VisualColumn)->TEXTS;
BENCHMARK(BM_Vertical)->TEXTS;
BENCHMARK(BM_AtColumn)->TEXTS;
BENCHMARK(BM_ClustersOfScreenLine)->TEXTS;
BENCHMARK(BM_LineStart)->SIZES;
BENCHMARK(BM_LineOf)->SIZES;
BENCHMARK(BM_Dirty)->SIZES;
BENCHMARK(BM_DirtyAfterTypeAndBackspace)->SIZES->UseManualTime();
BENCHMARK(BM_FindNoMatch)->SIZES->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplaceAll)->SIZES->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UndoReplaceAll)->SIZES->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
