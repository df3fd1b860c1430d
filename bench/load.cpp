// Loading an 8 MiB file: Open, and Open with the digest after it, next to
// the bare "read + SHA-256" they must stay within three times of.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/units.hpp"
#include "corpus.hpp"
#include "document/document.hpp"

namespace {

using tarvo::document::Hash;
using tarvo::document::Open;

// The sample files, written once into a temporary directory.
class Samples {
 public:
  Samples() {
    char pattern[] = "/tmp/tarvo-bench-load-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    dir_ = pattern;
    const std::string text = tarvo::bench::RealisticText(tarvo::kMaxDocumentBytes);
    write(lf_path(), text);
    std::string crlf;
    for (char c : text) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    // Within the limit again; a lone CR left at the cut is fine, half a character is not.
    crlf.resize(text.size());
    while (static_cast<unsigned char>(crlf.back()) & 0x80) crlf.pop_back();
    write(crlf_path(), crlf);
  }
  ~Samples() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string lf_path() const { return dir_ + "/lf.txt"; }
  std::string crlf_path() const { return dir_ + "/crlf.txt"; }

 private:
  static void write(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
  }
  std::string dir_;
};

const Samples& samples() {
  static const Samples s;
  return s;
}

// The floor: open, read the whole file, close, hash.
std::string readAndHash(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  ::fstat(fd, &st);
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  ::close(fd);
  return Hash(bytes);
}

void BM_ReadAndHash(benchmark::State& state, std::string (Samples::*which)() const) {
  const std::string path = (samples().*which)();
  for (auto _ : state) benchmark::DoNotOptimize(readAndHash(path));
  state.SetBytesProcessed(state.iterations() * tarvo::kMaxDocumentBytes);
}

// Open alone is what comes before the first frame; the digest follows it.
void BM_Open(benchmark::State& state, std::string (Samples::*which)() const, bool digest) {
  const std::string path = (samples().*which)();
  for (auto _ : state) {
    auto doc = Open(path);
    if (!doc) state.SkipWithError(doc.error().Message().c_str());
    if (digest) tarvo::document::Settle(*doc);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(state.iterations() * tarvo::kMaxDocumentBytes);
}

BENCHMARK_CAPTURE(BM_ReadAndHash, lf, &Samples::lf_path)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Open, lf, &Samples::lf_path, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Open, lf_digested, &Samples::lf_path, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadAndHash, crlf, &Samples::crlf_path)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Open, crlf, &Samples::crlf_path, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Open, crlf_digested, &Samples::crlf_path, true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
