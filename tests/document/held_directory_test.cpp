/*
 * Checks two ways of opening a directory by path without following any symbolic link, and the held
 * directory built on them. Each opening is reduced by describe to the directory's device and inode
 * or to the errno text, so results compare as plain strings against identity, which opens the same
 * path with links followed. HeldDirectory is then checked on whether a path still names the very
 * directory it holds, even once a link leads there instead.
 */
#include "document/held_directory.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "document/fs_fixture.hpp"

namespace tarvo::document {
namespace {

using testing::TempDir;
using testing::WriteFile;

// How opening went: the directory's identity, or the errno.
std::string describe(int fd) {
  // errno is read first, before fstat or close can overwrite what the failed open left behind.
  if (fd < 0) return std::strerror(errno);
  struct stat st;
  const int got = ::fstat(fd, &st);
  ::close(fd);
  if (got != 0) return "fstat failed";
  return "dir " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::string identity(const std::string& path) {
  // O_PATH follows links here, which gives the reference identity to compare against.
  return describe(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// The one call and the walk agree on every path, and a link anywhere on
// it, even one to a directory, stops both.
TEST(HeldDirectoryTest, OneCallAndWalkRefuseEveryLink) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "a").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "a/b").c_str(), 0755), 0);
  ASSERT_EQ(::symlink((dir / "a").c_str(), (dir / "to-a").c_str()), 0);
  ASSERT_EQ(::symlink("b", (dir / "a/to-b").c_str()), 0);
  WriteFile(dir / "a/file", "x");
  struct Case {
    std::string path;
    std::string want;
  } const cases[] = {
      {"/", identity("/")},
      {dir.path(), identity(dir.path())},
      {dir / "a/b", identity(dir / "a/b")},
      {dir / "to-a/b", std::strerror(ELOOP)},
      {dir / "a/to-b", std::strerror(ELOOP)},
      {dir / "a/file", std::strerror(ENOTDIR)},
      {dir / "a/file/c", std::strerror(ENOTDIR)},
      {dir / "a/missing", std::strerror(ENOENT)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(OpenDirectoryByWalk(c.path.c_str())), c.want) << c.path;
    const int one_call = OpenDirectoryByOneCall(c.path.c_str());
    // An older kernel, or a sandbox that filters the call: the walk serves.
    if (one_call < 0 && (errno == ENOSYS || errno == EPERM)) continue;
    EXPECT_EQ(describe(one_call), c.want) << c.path;
  }
}

TEST(HeldDirectoryTest, KnowsWhetherThePathStillLeadsToIt) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "a").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "b").c_str(), 0755), 0);
  Result<HeldDirectory> held = HeldDirectory::Open(dir / "a");
  ASSERT_TRUE(held) << held.error().Message();
  EXPECT_TRUE(held->StillAt(dir / "a"));
  EXPECT_FALSE(held->StillAt(dir / "b"));

  // From here "a" reaches the same directory through a link, and StillAt still refuses it.
  ASSERT_EQ(::rename((dir / "a").c_str(), (dir / "moved").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "moved").c_str(), (dir / "a").c_str()), 0);
  EXPECT_FALSE(held->StillAt(dir / "a"));
  EXPECT_TRUE(held->StillAt(dir / "moved"));

  // Opening through that link fails as a changed path, not as a plain error.
  const Result<HeldDirectory> through_link = HeldDirectory::Open(dir / "a");
  ASSERT_FALSE(through_link);
  EXPECT_TRUE(PathChanged(through_link.error())) << through_link.error().Message();
}

}  // namespace
}  // namespace tarvo::document
