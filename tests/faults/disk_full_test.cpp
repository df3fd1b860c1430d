// Saving through the editor onto a small tmpfs that has no room left.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "document/fs_fixture.hpp"
#include "editor/fixture.hpp"

namespace tarvo::faults {
namespace {

using document::testing::ReadFile;
using document::testing::WriteFile;

constexpr size_t kKiB = 1024;

// A tmpfs of 512 KiB in a mount namespace of this process only, so that
// nothing else on the machine sees it and it cannot outlive the test.
class DiskFullTest : public editor::testing::EditorFixture {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarvo-full-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr) << std::strerror(errno);
    dir_ = pattern;
    if (::unshare(CLONE_NEWNS) != 0) {
      GTEST_SKIP() << "mounting a tmpfs is not permitted here (unshare: " << std::strerror(errno)
                   << "); the disk-full test needs CAP_SYS_ADMIN";
    }
    // Keep the mount out of the namespace this one was copied from.
    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    if (::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=512k,mode=0755") != 0) {
      GTEST_SKIP() << "mounting a tmpfs is not permitted here (mount: " << std::strerror(errno)
                   << ")";
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) {
      EXPECT_EQ(::umount2(dir_.c_str(), MNT_DETACH), 0) << std::strerror(errno);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string At(std::string_view name) const { return dir_ + "/" + std::string(name); }

  // Writes zeros until the file system refuses, or until limit bytes.
  void Fill(std::string_view name, size_t limit) {
    std::FILE* f = std::fopen(At(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string chunk(4 * kKiB, '\0');
    for (size_t written = 0; written < limit; written += chunk.size()) {
      if (std::fwrite(chunk.data(), 1, chunk.size(), f) != chunk.size() || std::fflush(f) != 0)
        break;
    }
    std::fclose(f);
  }

  std::vector<std::string> Temporaries() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".tarvo-save-")) found.push_back(name);
    }
    return found;
  }

  std::string dir_;
  bool mounted_ = false;
};

TEST_F(DiskFullTest, ASaveThatDoesNotFitFailsAndKeepsEverything) {
  struct Case {
    const char* what;
    size_t filler;  // bytes of other data on the file system
  } cases[] = {
      {"the new text does not fit beside the old", 320 * kKiB},
      {"the file system is already full", 1024 * kKiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string original;
    for (int i = 0; original.size() < 64 * kKiB; ++i)
      original += "line " + std::to_string(i) + "\n";
    WriteFile(At("notes.txt"), original);
    Result<document::Document> doc = document::Open(At("notes.txt"));
    ASSERT_TRUE(doc) << doc.error().Message();
    StartWith(std::move(*doc));
    Fill("other.bin", c.filler);
    const std::string added(200 * kKiB, 'x');
    editor->insert(added);
    const std::string text = editor->Buffer.Text();

    Ctrl('s');
    EXPECT_EQ(editor->message.rfind("Save failed: ", 0), 0u) << editor->message;
    EXPECT_TRUE(editor->message.ends_with(std::strerror(ENOSPC))) << editor->message;
    EXPECT_EQ(ReadFile(At("notes.txt")), original);
    EXPECT_TRUE(Temporaries().empty());
    EXPECT_TRUE(editor->Buffer.Dirty());
    EXPECT_NE(Row(0).find("notes.txt *"), std::string::npos) << Row(0);
    EXPECT_EQ(Text(), text);

    std::filesystem::remove(At("other.bin"));
    Ctrl('s');
    EXPECT_EQ(editor->message, "Saved · " + At("notes.txt"));
    EXPECT_EQ(ReadFile(At("notes.txt")), text);
    EXPECT_FALSE(editor->Buffer.Dirty());
    EXPECT_TRUE(Temporaries().empty());
  }
}

}  // namespace
}  // namespace tarvo::faults
