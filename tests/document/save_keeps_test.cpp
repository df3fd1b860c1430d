// What a save keeps besides the bytes: the access ACL, every extended
// attribute and every name of a hard-linked file, as the tools show them.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "document/document.hpp"
#include "document/fs_fixture.hpp"

namespace tarvo::document {
namespace {

using namespace testing;

const std::string kOriginal = "original\n";
const std::string kEdited = "edited, and longer than before\n";

// CAP_NET_RAW, permitted and effective, as setcap writes it.
constexpr const char* kCapability = "0x0100000200200000000000000000000000000000";

// What command prints on standard output and error, and how it ended.
struct Ran {
  std::string output;
  int status = -1;
};

Ran shell(const std::string& command) {
  Ran ran;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return Ran{std::string("popen: ") + std::strerror(errno), -1};
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) ran.output.append(chunk, n);
  ran.status = ::pclose(pipe);
  return ran;
}

// "$" stands for the file, "%" for its directory.
std::string expand(std::string command, const std::string& file, const std::string& dir) {
  for (size_t at; (at = command.find_first_of("$%")) != std::string::npos;) {
    const std::string& by = command[at] == '$' ? file : dir;
    command.replace(at, 1, by);
  }
  return command;
}

// Everything the two tools show about path, permissions included.
std::string acl_and_attributes(const std::string& path) {
  return shell("getfacl -p " + path).output +
         shell("getfattr --absolute-names -d -m - " + path).output;
}

class SaveKeeps : public SaveFixture {
 protected:
  void SetUp() override {
    // A file system without extended attributes cannot show what this is about.
    const std::string probe = dir_ / "probe";
    WriteFile(probe, "");
    if (::setxattr(probe.c_str(), "user.probe", "1", 1, 0) != 0) {
      GTEST_SKIP() << "no extended attributes on " << dir_.path() << ": " << std::strerror(errno);
    }
    ::unlink(probe.c_str());
  }
  // Runs each command and fails the test when one does.
  void prepare(const std::vector<std::string>& commands, const std::string& file) {
    for (const std::string& command : commands) {
      const Ran ran = shell(expand(command, file, dir_.path()));
      ASSERT_EQ(ran.status, 0) << command << ": " << ran.output;
    }
  }
};

struct KeepCase {
  const char* name;
  mode_t mode;
  std::vector<std::string> commands;
  bool needs_root;
  friend void PrintTo(const KeepCase& c, std::ostream* os) { *os << c.name; }
};

const std::string kSeveralKiB(3 * 1024, 'v');

class SaveKeepsAttributes
    : public SaveKeeps,
      public ::testing::WithParamInterface<std::tuple<KeepCase, bool /* hard-linked */>> {};

TEST_P(SaveKeepsAttributes, ToolsShowTheSameBeforeAndAfter) {
  const auto& [c, linked] = GetParam();
  if (c.needs_root && !IsRoot()) GTEST_SKIP() << "only root may set these attributes";
  const std::string path = dir_ / "f.txt";
  const std::string other = dir_ / "g.txt";
  WriteFile(path, kOriginal, c.mode);
  prepare(c.commands, path);
  if (linked) {
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0) << std::strerror(errno);
  }
  const std::string before = acl_and_attributes(path);
  const struct stat was = Lstat(path);

  Result<Document> doc = Open(path);
  ASSERT_TRUE(doc) << doc.error().Message();
  Settle(*doc);
  doc->Content = kEdited;
  Result<Document> saved = Save(*doc);

  ASSERT_EQ(Outcome(saved), "ok");
  EXPECT_EQ(saved->Revision, Hash(kEdited));
  EXPECT_EQ(ReadFile(path), kEdited);
  EXPECT_EQ(acl_and_attributes(path), before);
  const struct stat now = Lstat(path);
  EXPECT_EQ(now.st_mode, was.st_mode);
  EXPECT_EQ(now.st_uid, was.st_uid);
  EXPECT_EQ(now.st_gid, was.st_gid);
  if (linked) {
    EXPECT_EQ(now.st_ino, was.st_ino);
    EXPECT_EQ(now.st_nlink, 2u);
    EXPECT_EQ(ReadFile(other), kEdited);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tools, SaveKeepsAttributes,
    ::testing::Combine(
        ::testing::Values(
            // The group bits of an ACL file are the mask (rw- here), not the
            // owning group's own r--.
            KeepCase{"NamedUserAndItsMask", 0644, {"setfacl -m u:nobody:rw $"}, false},
            KeepCase{
                "MaskNarrowerThanTheGroup", 0664, {"setfacl -m u:nobody:rw,g::rw,m::r $"}, false},
            KeepCase{"NamedGroup", 0640, {"setfacl -m g:nogroup:rwx $"}, false},
            KeepCase{"UserAttribute", 0644, {"setfattr -n user.note -v keep $"}, false},
            KeepCase{"ValueOfSeveralKiB",
                     0644,
                     {"setfattr -n user.big -v " + kSeveralKiB + " $"},
                     false},
            // Not taken from the directory's default ACL either.
            KeepCase{"NoAclUnderADefaultAcl", 0644, {"setfacl -d -m u:nobody:rwx %"}, false},
            // A write drops a file capability; the saved file still has it.
            KeepCase{"FileCapability",
                     0755,
                     {std::string("setfattr -n security.capability -v ") + kCapability + " $"},
                     true},
            KeepCase{"SecurityAndTrustedAttributes",
                     0644,
                     {"setfattr -n security.tarvo -v label $", "setfattr -n trusted.tarvo -v t $"},
                     true},
            KeepCase{"AllTogether",
                     0600,
                     {"setfacl -m u:nobody:r,g:nogroup:rw $", "setfattr -n user.note -v keep $",
                      "setfattr -n user.big -v " + kSeveralKiB + " $",
                      std::string("setfattr -n security.capability -v ") + kCapability + " $",
                      "setfattr -n trusted.tarvo -v t $"},
                     true}),
        ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_Linked" : "");
    });

struct NobodyCase {
  const char* name;
  std::vector<std::string> commands;  // run as root on the file of uid 65534
  const char* want_prefix;            // "$" is the directory
  const char* want_suffix;
  friend void PrintTo(const NobodyCase& c, std::ostream* os) { *os << c.name; }
};

class SaveKeepsAsNobody
    : public SaveKeeps,
      public ::testing::WithParamInterface<std::tuple<NobodyCase, bool /* hard-linked */>> {};

// A plain user keeps the ACL and attributes of its own file, and a save that
// could not keep one is refused before anything changes.
TEST_P(SaveKeepsAsNobody, KeepsOrRefusesUntouched) {
  const auto& [c, linked] = GetParam();
  if (!IsRoot()) GTEST_SKIP() << "needs root to hand files to uid 65534";
  const std::string sub = dir_ / "d";
  const std::string path = sub + "/f.txt";
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
  ASSERT_EQ(::chown(sub.c_str(), kNobody, kNobody), 0);
  WriteFile(path, kOriginal, 0644);
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  prepare(c.commands, path);
  if (linked) {
    ASSERT_EQ(::link(path.c_str(), (sub + "/g.txt").c_str()), 0) << std::strerror(errno);
  }
  const std::string before = acl_and_attributes(path);
  const struct stat was = Lstat(path);

  const std::string got =
      RunInChild([&] { return LoadAndSave(path, kEdited); }, ChildOptions{.as_nobody = true});

  std::string prefix = c.want_prefix;
  if (const size_t at = prefix.find('$'); at != std::string::npos) prefix.replace(at, 1, sub);
  EXPECT_TRUE(got.starts_with(prefix) && got.ends_with(c.want_suffix)) << got;
  const bool ok = got == "ok";
  EXPECT_EQ(ReadFile(path), ok ? kEdited : kOriginal);
  if (linked) {
    EXPECT_EQ(ReadFile(sub + "/g.txt"), ReadFile(path));
  }
  EXPECT_EQ(acl_and_attributes(path), before);
  const struct stat now = Lstat(path);
  EXPECT_EQ(now.st_mode, was.st_mode);
  if (!ok || linked) {
    EXPECT_EQ(now.st_ino, was.st_ino);
  }
  EXPECT_TRUE(Leftovers(sub, kTempPrefix).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Privileges, SaveKeepsAsNobody,
    ::testing::Combine(
        ::testing::Values(NobodyCase{"OwnAclAndAttribute",
                                     {"setfacl -m g:users:rw $", "setfattr -n user.note -v keep $"},
                                     "ok",
                                     ""},
                          // Only a privileged process may give a file a capability.
                          NobodyCase{"CapabilityCannotBeCopied",
                                     {std::string("setfattr -n security.capability -v ") +
                                      kCapability + " $"},
                                     "error: setxattr security.capability $/.tarvo-save-",
                                     ": Operation not permitted"}),
        ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_Linked" : "");
    });

// A file the user may write, where a rename could not keep it as it is: the
// group's shared file another member owns, and the user's own file in a
// directory they may not write. Written in place, it stays the same file
// with its owner, group, mode, ACL and attributes, and the copy of the new
// text made first is gone afterwards: beside the file where the directory
// takes it, else in the user's state directory, made private for it.
TEST_F(SaveKeeps, SharedFilesAreWrittenInPlace) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to hand files to other users and groups";
  constexpr gid_t kTeam = 4242;
  constexpr uid_t kBob = 4343;
  const struct {
    const char* name;
    mode_t dir_mode;
    gid_t dir_group;
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool copy_in_state;
  } cases[] = {
      {"another member's file in a setgid group directory", 02775, kTeam, kBob, kTeam, 0664, false},
      {"own file in a directory the user cannot write", 0755, 0, kNobody, kNobody, 0644, true},
  };
  const std::string state_home = dir_ / "state-home";
  ASSERT_EQ(::mkdir(state_home.c_str(), 0700), 0);
  ASSERT_EQ(::chown(state_home.c_str(), kNobody, kNobody), 0);
  const std::string state = state_home + "/xdg/tarvo";
  int round = 0;
  for (const auto& c : cases) {
    for (const bool linked : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (linked ? ", hard-linked" : ""));
      const std::string sub = dir_ / ("d" + std::to_string(round++));
      const std::string path = sub + "/f.txt";
      ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
      ASSERT_EQ(::chown(sub.c_str(), 0, c.dir_group), 0);
      ASSERT_EQ(::chmod(sub.c_str(), c.dir_mode), 0);
      WriteFile(path, kOriginal, c.mode);
      ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
      ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
      prepare({"setfacl -m u:4444:r,g:4242:rw,m::rw $", "setfattr -n user.note -v keep $"}, path);
      if (linked) {
        ASSERT_EQ(::link(path.c_str(), (sub + "/g.txt").c_str()), 0);
      }
      const std::string before = acl_and_attributes(path);
      const struct stat was = Lstat(path);

      const std::string got = RunInChild(
          [&] {
            ::setenv("XDG_STATE_HOME", (state_home + "/xdg").c_str(), 1);
            return LoadAndSave(path, kEdited);
          },
          ChildOptions{.as_nobody = true, .groups = {kTeam}});

      EXPECT_EQ(got, "ok");
      EXPECT_EQ(ReadFile(path), kEdited);
      if (linked) {
        EXPECT_EQ(ReadFile(sub + "/g.txt"), kEdited);
      }
      EXPECT_EQ(acl_and_attributes(path), before);
      const struct stat now = Lstat(path);
      EXPECT_EQ(now.st_ino, was.st_ino);
      EXPECT_EQ(now.st_uid, was.st_uid);
      EXPECT_EQ(now.st_gid, was.st_gid);
      EXPECT_EQ(now.st_mode, was.st_mode);
      EXPECT_TRUE(Leftovers(sub, kTempPrefix).empty());
      struct stat kept {};
      const bool state_made = ::lstat(state.c_str(), &kept) == 0;
      EXPECT_EQ(state_made, c.copy_in_state);
      if (state_made) {
        EXPECT_TRUE(S_ISDIR(kept.st_mode));
        EXPECT_EQ(kept.st_mode & 07777, 0700u);
        EXPECT_EQ(kept.st_uid, kNobody);
        EXPECT_TRUE(Leftovers(state, "").empty());
      }
    }
  }
}

}  // namespace
}  // namespace tarvo::document
