// The shipped binary reads a large file into transparent huge pages.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include "e2e/e2e_fixture.hpp"

namespace tarvo::e2e {
namespace {

constexpr size_t kHugePage = size_t{1} << 21;

// AnonHugePages of /proc/PID/smaps_rollup, in KiB.
std::optional<long> AnonHugePagesKiB(const std::string& pid) {
  std::ifstream rollup("/proc/" + pid + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.starts_with("AnonHugePages:")) return std::stol(line.substr(14));
  }
  return std::nullopt;
}

// Why this host cannot show huge pages, if it cannot: the system's setting,
// or memory too fragmented to give a probe of one page, advised as the
// program advises its text, a huge page.
std::optional<std::string> NoHugePagesHere() {
  std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string enabled;
  if (!std::getline(setting, enabled) || enabled.find("[never]") != std::string::npos) {
    return "transparent huge pages are off";
  }
  const size_t length = 2 * kHugePage;
  void* mapped =
      ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return "no memory for the probe";
  const auto at = (reinterpret_cast<uintptr_t>(mapped) + kHugePage - 1) / kHugePage * kHugePage;
  auto* page = reinterpret_cast<char*>(at);
  const std::optional<long> before = AnonHugePagesKiB("self");
  ::madvise(page, kHugePage, MADV_HUGEPAGE);
  for (size_t i = 0; i < kHugePage; i += 4096) page[i] = 1;
  const std::optional<long> after = AnonHugePagesKiB("self");
  ::munmap(mapped, length);
  if (!before || !after) return "no smaps_rollup";
  if (*after <= *before) return "the probe got no huge page";
  return std::nullopt;
}

class HugePagesE2eTest : public TempDirTest {};

TEST_F(HugePagesE2eTest, TheLargestFileIsReadIntoHugePages) {
  if (const std::optional<std::string> why = NoHugePagesHere()) GTEST_SKIP() << *why;
  std::string text;
  for (int i = 0; text.size() < 8323072; ++i)
    text += "line " + std::to_string(i) + " of the text\n";
  text.resize(8323072);
  Write("large.txt", text);
  std::unique_ptr<PtySession> s = Launch("large.txt");
  const std::optional<long> huge = AnonHugePagesKiB(std::to_string(s->Pid()));
  ASSERT_TRUE(huge.has_value());
  EXPECT_GT(*huge, 0);
  QuitAndExpectRestored(*s);
}

}  // namespace
}  // namespace tarvo::e2e
