#include "document/file_io.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "document/fs_fixture.hpp"

namespace tarvo::document {
namespace {

using testing::Lstat;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// A new file never replaces, or writes through, what a name already holds;
// taken names are passed over only as often as allowed.
TEST(CreateNewTest, TakesTheFirstFreeNameWithinItsTries) {
  TempDir dir;
  WriteFile(dir / "taken", "kept");
  ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "link").c_str()), 0);
  struct Case {
    const char* name;
    std::vector<std::string> names;  // name_for(0), name_for(1), ...
    int tries;
    std::string created;  // empty: fails
    int error;
    int asked;
  } cases[] = {
      {"free at once", {"a"}, 3, "a", 0, 1},
      {"a file and a link are passed over", {"taken", "link", "b"}, 3, "b", 0, 3},
      {"no more tries", {"taken", "link", "c"}, 2, "", EEXIST, 2},
      {"another failure ends it", {"missing/d", "e"}, 3, "", ENOENT, 1},
  };
  for (const Case& c : cases) {
    int asked = 0;
    Result<NewFile> made = CreateNew(
        [&](int attempt) {
          ++asked;
          return dir / c.names.at(static_cast<size_t>(attempt));
        },
        c.tries);
    EXPECT_EQ(asked, c.asked) << c.name;
    if (c.created.empty()) {
      ASSERT_FALSE(made) << c.name;
      EXPECT_EQ(made.error().Errno(), c.error) << c.name;
      // The error names the last name tried.
      EXPECT_NE(made.error().Message().find(dir / c.names[c.asked - 1]), std::string::npos)
          << made.error().Message();
      continue;
    }
    ASSERT_TRUE(made) << c.name << ": " << made.error().Message();
    EXPECT_EQ(made->Path, dir / c.created) << c.name;
    EXPECT_EQ(Lstat(made->Path).st_mode & 0177, 0u) << c.name;  // for the owner only
    ASSERT_TRUE(WriteAll(made->Fd.get(), made->Path, "new"));
    EXPECT_EQ(made->Fd.Close(), 0);
    EXPECT_EQ(ReadFile(made->Path), "new") << c.name;
  }
  EXPECT_EQ(ReadFile(dir / "taken"), "kept");
  EXPECT_FALSE(ReadFile(dir / "victim"));
}

}  // namespace
}  // namespace tarvo::document
