// Buffer operations at 10 KiB and at 8 MiB: one keystroke's work must not
// grow with the file; Find and ReplaceAll are linear.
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
// Room for the characters a benchmark inserts before it resets.
constexpr int64_t kLarge = 8 * 1024 * 1024 - 4096;
constexpr int kBatch = 1024;

tarvo::document::Document Doc(int64_t bytes) {
  tarvo::document::Document doc;
  doc.Content = tarvo::bench::RealisticText(static_cast<size_t>(bytes));
  return doc;
}

// A buffer with the cursor a few characters into its middle line.
Buffer Middle(const benchmark::State& state) {
  Buffer b(Doc(state.range(0)));
  b.Cursor = b.LineStart(b.LineCount() / 2) + 6;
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

void BM_Load(benchmark::State& state) {
  const tarvo::document::Document doc = Doc(state.range(0));
  for (auto _ : state) {
    Buffer b(doc);
    benchmark::DoNotOptimize(b.Length());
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

#define SIZES Arg(kSmall)->Arg(kLarge)
BENCHMARK(BM_Load)->SIZES->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertChar)->SIZES;
BENCHMARK(BM_Backspace)->SIZES;
BENCHMARK(BM_Undo)->SIZES->UseManualTime();
BENCHMARK(BM_Redo)->SIZES->UseManualTime();
BENCHMARK(BM_Prev)->SIZES;
BENCHMARK(BM_Next)->SIZES;
BENCHMARK(BM_Location)->SIZES;
BENCHMARK(BM_VisualColumn)->SIZES;
BENCHMARK(BM_Vertical)->SIZES;
BENCHMARK(BM_LineStart)->SIZES;
BENCHMARK(BM_LineOf)->SIZES;
BENCHMARK(BM_Dirty)->SIZES;
BENCHMARK(BM_DirtyAfterTypeAndBackspace)->SIZES->UseManualTime();
BENCHMARK(BM_FindNoMatch)->SIZES->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplaceAll)->SIZES->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
