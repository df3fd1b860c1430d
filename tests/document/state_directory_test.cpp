/*
 * Tests StateDirectory, which picks a per-user state directory from XDG_STATE_HOME or HOME, makes
 * it when missing and accepts it only when it is the user's alone. held runs each lookup in a
 * child with the two variables set or unset, and returns the path or the error message. The cases
 * run in order inside one TempDir; the modes of the directories made are checked afterwards.
 */
#include "document/state_directory.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "document/fs_fixture.hpp"

namespace tarvo::document {
namespace {

using namespace testing;

// What StateDirectory made of the environment: the directory it holds, or
// why it holds none.
std::string held(const std::optional<std::string>& state, const std::optional<std::string>& home) {
  // A child process keeps setenv and unsetenv out of the test process.
  return RunInChild([&] {
    if (state) {
      ::setenv("XDG_STATE_HOME", state->c_str(), 1);
    } else {
      ::unsetenv("XDG_STATE_HOME");
    }
    if (home) {
      ::setenv("HOME", home->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
    Result<HeldDirectory> dir = StateDirectory();
    return dir ? dir->path() : "error: " + dir.error().Message();
  });
}

// The copy of a file's new text may only go where no one else can reach it.
TEST(StateDirectoryTest, IsMadeWhenMissingAndUsedOnlyWhenPrivate) {
  TempDir dir;
  const std::string other = dir / "other";
  ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
  // arrange runs before each lookup. A relative XDG_STATE_HOME falls back to HOME's .local/state.
  // A 0755 directory and a link to a 0700 one are both refused.
  const struct {
    const char* name;
    std::function<void()> arrange;
    std::optional<std::string> state, home;
    std::string want;
  } cases[] = {
      {"missing, with its parents", [] {}, dir / "a/b", std::nullopt, dir / "a/b/tarvo"},
      {"under the home directory by default", [] {}, std::nullopt, dir / "h",
       dir / "h/.local/state/tarvo"},
      {"a relative XDG_STATE_HOME is ignored", [] {}, "rel", dir / "h2",
       dir / "h2/.local/state/tarvo"},
      {"readable by others",
       [&] {
         ASSERT_EQ(::mkdir((dir / "open").c_str(), 0755), 0);
         ASSERT_EQ(::mkdir((dir / "open/tarvo").c_str(), 0755), 0);
       },
       dir / "open", std::nullopt,
       "error: " + dir / "open/tarvo" +
           ": not a directory of this user's alone (owned by the user, mode 0700)"},
      {"a link to a private directory",
       [&] {
         ASSERT_EQ(::mkdir((dir / "l").c_str(), 0700), 0);
         ASSERT_EQ(::symlink(other.c_str(), (dir / "l/tarvo").c_str()), 0);
       },
       dir / "l", std::nullopt, "error: open " + dir / "l/tarvo" + ": " + std::strerror(ENOTDIR)},
      {"no home and no XDG_STATE_HOME", [] {}, std::nullopt, std::nullopt,
       "error: home directory unknown: HOME is not set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    EXPECT_EQ(held(c.state, c.home), c.want);
  }
  // The made directory and the parent it had to create are both 0700.
  struct stat made {};
  ASSERT_EQ(::lstat((dir / "a/b/tarvo").c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 07777, 0700u);
  ASSERT_EQ(::lstat((dir / "a").c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 07777, 0700u);
}

// A 0700 directory owned by nobody is refused with the same message as an open one.
TEST(StateDirectoryTest, AnotherUsersDirectoryIsRefused) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to give the directory away";
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "tarvo").c_str(), 0700), 0);
  ASSERT_EQ(::chown((dir / "tarvo").c_str(), kNobody, kNobody), 0);
  EXPECT_EQ(held(dir.path(), std::nullopt),
            "error: " + dir / "tarvo" +
                ": not a directory of this user's alone (owned by the user, mode 0700)");
}

}  // namespace
}  // namespace tarvo::document
