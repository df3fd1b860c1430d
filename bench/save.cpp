// Saving an 8 MiB document: Save next to the bare "read target + hash +
// write temp + fsync + rename" it must stay within twice of, and the most
// memory Save holds at once, in copies of the encoded size. A hard-linked
// file is written in place after the temporary copy: its cost beside the
// rename's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>

#include "base/units.hpp"
#include "corpus.hpp"
#include "document/document.hpp"

namespace {

// Bytes currently held through the replaced operator new, counted with malloc_usable_size rather
// than the requested size, so that release subtracts exactly what allocate added.
std::atomic<int64_t> g_live{0};
// High-water mark of g_live; BM_Save resets it to the live count just before each Save, so it
// measures only that call.
std::atomic<int64_t> g_peak{0};

void* allocate(size_t n) {
  // A zero-size request asks malloc for one byte, because malloc(0) may return null, and that
  // would wrongly throw bad_alloc.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  const int64_t live = g_live += static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = g_peak.load();
  // The peak is raised only while live is above it; a failed compare_exchange_weak reloads peak,
  // so a concurrent larger value is never overwritten.
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}

void release(void* p) {
  if (p == nullptr) return;
  g_live -= static_cast<int64_t>(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

// Every global new and delete goes through the counters; the sized deletes ignore their size so
// that their counts match allocate.
void* operator new(size_t n) {
  return allocate(n);
}
void* operator new[](size_t n) {
  return allocate(n);
}
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete(void* p, size_t) noexcept {
  release(p);
}
void operator delete[](void* p, size_t) noexcept {
  release(p);
}

namespace {

using tarvo::document::Document;
using tarvo::document::Hash;
using tarvo::document::Open;
using tarvo::document::Save;

// Content sized so that the encoded bytes are just within the limit.
std::string sampleContent(bool crlf) {
  std::string text = tarvo::bench::RealisticText(tarvo::kMaxDocumentBytes);
  if (crlf) {
    const auto lfs = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    // Each LF gains a CR when encoded, so the text is cut by the LF count. For example, 100 bytes
    // holding 3 LFs become 97 bytes with at most 3 LFs, which encode to at most 100. The cut may
    // split a multibyte character, and the loop below drops trailing non-ASCII bytes.
    text.resize(text.size() - lfs);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0x80)) text.pop_back();
  }
  return text;
}

std::string encode(const std::string& content, bool crlf) {
  if (!crlf) return content;
  std::string out;
  for (char c : content) {
    // Encoding adds one CR per LF, so the encoded size is the content size plus the LF count.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class Workspace {
 public:
  Workspace() {
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/tarvo-bench-save-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    dir_ = pattern;
  }
  ~Workspace() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(dir_, ec);
  }
  std::string path(const char* name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

const Workspace& workspace() {
  // One scratch directory serves the whole run; it is created on first use and removed at exit.
  static const Workspace w;
  return w;
}

void writeFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}

// The floor a safe save cannot go below.
void handSave(const std::string& target, const std::string& temp, const std::string& bytes) {
  int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  ::fstat(fd, &st);
  std::string old(static_cast<size_t>(st.st_size), '\0');
  size_t have = 0;
  while (have < old.size()) {
    const ssize_t n = ::read(fd, old.data() + have, old.size() - have);
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  ::close(fd);
  benchmark::DoNotOptimize(Hash(old));

  // O_EXCL requires that the temp file does not exist; the previous iteration's rename moved it
  // onto the target.
  fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  if (::rename(temp.c_str(), target.c_str()) != 0) std::abort();
}

void BM_HandSave(benchmark::State& state, bool crlf) {
  // The bytes are encoded once, so the loop times only reading, hashing, writing and renaming.
  const std::string bytes = encode(sampleContent(crlf), crlf);
  const std::string target = workspace().path(crlf ? "hand-crlf.txt" : "hand.txt");
  const std::string temp = workspace().path(".hand-temp");
  // The target must exist before the first handSave reads it.
  writeFile(target, bytes);
  for (auto _ : state) handSave(target, temp, bytes);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_Save(benchmark::State& state, bool crlf, bool linked) {
  const std::string content = sampleContent(crlf);
  const std::string path = workspace().path(linked ? "save-linked.txt"
                                            : crlf ? "save-crlf.txt"
                                                   : "save.txt");
  const size_t encoded = encode(content, crlf).size();
  ::unlink(path.c_str());  // the first save creates it; earlier runs left it behind
  Document doc = tarvo::document::New(path);
  if (linked) {
    const std::string other = path + ".other-name";
    ::unlink(other.c_str());
    writeFile(path, encode(content, crlf));
    if (::link(path.c_str(), other.c_str()) != 0) std::abort();
    auto opened = Open(path);
    if (!opened) std::abort();
    doc = std::move(*opened);
    // Settle is called on the opened document before the loop, as load_fuzz does before its Save.
    tarvo::document::Settle(doc);
  }
  doc.Content = content;
  doc.EOL = crlf ? "CRLF" : "LF";
  double most_copies = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The copy is made while timing is paused, and before the baseline is read, so its allocation
    // counts neither in time nor in the peak.
    Document input = doc;  // the caller's copy, not Save's work
    const int64_t before = g_live.load();
    const int64_t input_bytes = static_cast<int64_t>(malloc_usable_size(input.Content.data()));
    // Resetting the peak to the live count makes g_peak - before the memory Save adds.
    g_peak = before;
    state.ResumeTiming();

    auto saved = Save(std::move(input));

    state.PauseTiming();
    if (!saved) {
      state.SkipWithError(saved.error().Message().c_str());
      break;
    }
    // Save owns its input's text, so that counts as one of its copies.
    const double copies =
        static_cast<double>(g_peak.load() - before + input_bytes) / static_cast<double>(encoded);
    most_copies = std::max(most_copies, copies);
    // The returned document becomes the next iteration's input, with its line ending set again.
    doc = std::move(*saved);
    doc.EOL = crlf ? "CRLF" : "LF";
    state.ResumeTiming();
  }
  state.counters["encoded_MiB"] = static_cast<double>(encoded) / (1 << 20);
  state.counters["peak_copies"] = most_copies;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(encoded));
}

// Real time counts the waits in fsync and rename, which CPU time would miss.
BENCHMARK_CAPTURE(BM_HandSave, lf, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Save, lf, false, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_HandSave, crlf, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Save, crlf, true, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Save, lf_hard_linked, false, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
