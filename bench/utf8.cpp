// UTF-8 validation of a file-sized text: every load and every save pays it.

#include "unicode/utf8.hpp"

#include <benchmark/benchmark.h>

#include <cstring>

#include "corpus.hpp"

namespace {

constexpr size_t kEightMiB = 8 << 20;

void ValidateMostlyAscii(benchmark::State& state) {
  const std::string text = tarvo::bench::RealisticText(kEightMiB);
  for (auto _ : state) {
    bool valid = tarvo::unicode::IsValidUtf8(text);
    benchmark::DoNotOptimize(valid);
    if (!valid) state.SkipWithError("corpus is not valid UTF-8");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ValidateMostlyAscii)->Unit(benchmark::kMillisecond);

// The floor: one pass that only looks for a byte, as the NUL check does.
void ScanForNul(benchmark::State& state) {
  const std::string text = tarvo::bench::RealisticText(kEightMiB);
  for (auto _ : state) {
    bool nul = tarvo::unicode::HasNul(text);
    benchmark::DoNotOptimize(nul);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ScanForNul)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
