// Shadows Google Benchmark's <benchmark/benchmark.h> for the count_* programs.
#pragma once

// A stand-in for Google Benchmark with the part of its interface the
// programs in bench/ use. It runs one case a given number of times and has
// callgrind count instructions only inside the timed loop, so two builds
// can be compared on a machine whose timings wander (a shared VM): the
// counts are the same from run to run. scripts/count_instructions.sh runs it.
//
//   count_PROGRAM                 lists the cases, one a line
//   count_PROGRAM CASE N          runs CASE's loop N times

#include <valgrind/callgrind.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace benchmark {

enum TimeUnit { kNanosecond, kMicrosecond, kMillisecond, kSecond };

template <class T>
void DoNotOptimize(T&& value) {
  asm volatile("" : : "r,m"(value) : "memory");
}

struct Counter {
  Counter(double = 0) {}  // NOLINT: counters are set from plain numbers
};

class State {
 public:
  State(std::vector<int64_t> args, int64_t iterations)
      : args_(std::move(args)), iterations_(iterations) {}

  int64_t range(size_t i) const { return args_.at(i); }
  int64_t iterations() const { return iterations_; }
  // What is not timed is not counted either.
  void PauseTiming() { CALLGRIND_TOGGLE_COLLECT; }
  void ResumeTiming() { CALLGRIND_TOGGLE_COLLECT; }
  void SkipWithError(const char* why) {
    std::fprintf(stderr, "%s\n", why);
    std::exit(1);
  }
  void SetLabel(const std::string&) {}
  void SetBytesProcessed(int64_t) {}
  void SetIterationTime(double) {}
  std::map<std::string, Counter> counters;

  // for (auto _ : state): counting starts with the first iteration and
  // stops when the loop ends.
  // A value with a destructor of its own: the loop variable is not
  // "unused" to the compiler, as with Google Benchmark.
  struct Value {
    ~Value() {}  // NOLINT: user-provided on purpose
  };
  class Iterator {
   public:
    explicit Iterator(int64_t left) : left_(left) {}
    bool operator!=(const Iterator&) const {
      if (left_ == 0) CALLGRIND_TOGGLE_COLLECT;
      return left_ != 0;
    }
    void operator++() { --left_; }
    Value operator*() const { return {}; }

   private:
    int64_t left_;
  };
  Iterator begin() {
    CALLGRIND_TOGGLE_COLLECT;
    return Iterator(iterations_);
  }
  Iterator end() { return Iterator(0); }

 private:
  std::vector<int64_t> args_;
  int64_t iterations_;
};

namespace internal {

class Benchmark {
 public:
  Benchmark(std::string name, std::function<void(State&)> run)
      : name_(std::move(name)), run_(std::move(run)) {}

  Benchmark* Arg(int64_t a) {
    args_.push_back({a});
    return this;
  }
  Benchmark* Args(std::vector<int64_t> a) {
    args_.push_back(std::move(a));
    return this;
  }
  Benchmark* DenseRange(int64_t from, int64_t to) {
    for (int64_t a = from; a <= to; ++a) args_.push_back({a});
    return this;
  }
  Benchmark* Apply(void (*f)(Benchmark*)) {
    f(this);
    return this;
  }
  Benchmark* ArgName(const std::string&) { return this; }
  Benchmark* Unit(TimeUnit) { return this; }
  Benchmark* UseManualTime() { return this; }
  Benchmark* UseRealTime() { return this; }
  Benchmark* Iterations(int64_t) { return this; }

  // Each case's name, Google Benchmark's way: the name, then "/" and each
  // argument.
  template <class F>
  void ForEachCase(F f) const {
    const std::vector<std::vector<int64_t>> none = {{}};
    for (const std::vector<int64_t>& args : args_.empty() ? none : args_) {
      std::string name = name_;
      for (const int64_t a : args) name.append("/").append(std::to_string(a));
      f(name, args);
    }
  }
  void Run(const std::vector<int64_t>& args, int64_t iterations) const {
    State state(args, iterations);
    run_(state);
  }

 private:
  std::string name_;
  std::function<void(State&)> run_;
  std::vector<std::vector<int64_t>> args_;
};

inline std::vector<std::unique_ptr<Benchmark>>& Registered() {
  static std::vector<std::unique_ptr<Benchmark>> all;
  return all;
}

inline Benchmark* Register(std::string name, std::function<void(State&)> run) {
  Registered().push_back(std::make_unique<Benchmark>(std::move(name), std::move(run)));
  return Registered().back().get();
}

inline int Main(int argc, char** argv) {
  if (argc == 1) {
    for (const auto& b : Registered()) {
      b->ForEachCase(
          [](const std::string& name, const auto&) { std::printf("%s\n", name.c_str()); });
    }
    return 0;
  }
  if (argc != 3 || std::atoll(argv[2]) <= 0) {
    std::fprintf(stderr, "usage: %s [CASE ITERATIONS]\n", argv[0]);
    return 2;
  }
  const std::string wanted = argv[1];
  bool ran = false;
  for (const auto& b : Registered()) {
    b->ForEachCase([&](const std::string& name, const std::vector<int64_t>& args) {
      if (name != wanted || ran) return;
      b->Run(args, std::atoll(argv[2]));
      ran = true;
    });
  }
  if (!ran) std::fprintf(stderr, "no case %s\n", wanted.c_str());
  return ran ? 0 : 1;
}

}  // namespace internal
}  // namespace benchmark

#define TARVO_COUNT_JOIN2(a, b) a##b
#define TARVO_COUNT_JOIN(a, b) TARVO_COUNT_JOIN2(a, b)
#define BENCHMARK(fn)                                                         \
  [[maybe_unused]] static ::benchmark::internal::Benchmark* TARVO_COUNT_JOIN( \
      registered_, __LINE__) = ::benchmark::internal::Register(#fn, fn)
#define BENCHMARK_CAPTURE(fn, label, ...)                                                 \
  [[maybe_unused]] static ::benchmark::internal::Benchmark* TARVO_COUNT_JOIN(registered_, \
                                                                             __LINE__) =  \
      ::benchmark::internal::Register(#fn "/" #label,                                     \
                                      [](::benchmark::State& s) { fn(s, __VA_ARGS__); })
#define BENCHMARK_MAIN()                            \
  int main(int argc, char** argv) {                 \
    return ::benchmark::internal::Main(argc, argv); \
  }
