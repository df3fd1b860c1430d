/*
 * Tests Save from the document library against a real directory. Each test builds a target with
 * the SaveFixture helpers, sometimes changes it from a save hook that fires at a SaveStep while
 * Save runs, then compares the string from Outcome and the state left on disk. The tests cover
 * five rules: Save only replaces bytes that match what was loaded, keeps the nine permission bits,
 * keeps the owner and hard links, encodes labels and line endings, and refuses bad or oversize
 * content. Cases that need another user, or a file-size limit, run the save in a child process
 * through RunInChild and compare the string it returns. Cases that need root skip when not run as
 * root.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "base/units.hpp"
#include "document/document.hpp"
#include "document/fs_fixture.hpp"
#include "document/internal.hpp"

namespace tarvo::document {
namespace {

using namespace testing;

// Three distinct texts: what was loaded, what another program wrote, and what the editor saves.
// Tests tell the outcome by which one the target holds afterwards.
const std::string kOriginal = "original\n";
const std::string kOther = "other program\n";
const std::string kEdited = "edited\n";

// Keeps the low twelve bits of what Lstat reports: the nine permission bits plus set-user-id,
// set-group-id and sticky, so a test can see whether those three were dropped.
mode_t modeOf(const std::string& path) {
  return Lstat(path).st_mode & 07777;
}

using SaveTest = SaveFixture;

// Is matches only the same error object, not another error's. The messages are fixed user-facing
// strings that other tests compare through Outcome.
TEST(SaveErrors, AreSingleObjectsWithTheirMessages) {
  EXPECT_TRUE(ErrExternalChange.Is(ErrExternalChange));
  EXPECT_FALSE(ErrExternalChange.Is(ErrDestinationExists));
  EXPECT_EQ(ErrExternalChange.Message(),
            "文件已被外部修改；请另存为或重新打开，避免覆盖其他程序的修改");
  EXPECT_EQ(ErrDestinationExists.Message(), "目标已存在；请确认覆盖或选择其他文件名");
}

// The state of the target: before the save, changed while it runs, and
// expected afterwards.
enum class Disk {
  Keep,
  Link,  // a symbolic link to another file, which holds kOther
  Absent,
  Original,
  Other,
  // Same length as kOriginal, 9 bytes, but other bytes, so a check by size alone would miss the
  // change.
  SameSizeOther,
  // Starts with kOriginal and adds a line, so a check of only the loaded prefix would miss the
  // change.
  Grown,
  // Same bytes on a new inode with old times. The conflict table expects a save over it to
  // succeed.
  SameBytesRewritten,
  Directory,
  // The bytes the document holds, expected on disk after a successful save.
  Edited
};
// Missing is a New document and Empty is one whose Revision was cleared; the table treats both
// like a new file. Digest is a document loaded from kOriginal on disk.
enum class Revision { Missing, Empty, Digest };

struct ConflictCase {
  const char* name;
  Revision revision;
  Disk before;
  Disk meanwhile;
  // The string Outcome gives: "ok", an error's name, or "error: " and a message.
  const char* want;
  Disk after;
  // The hook that applies `meanwhile` fires at this step of Save.
  SaveStep at = SaveStep::Written;  // when `meanwhile` happens
  // Lets gtest print a failing case by its name instead of its bytes.
  friend void PrintTo(const ConflictCase& c, std::ostream* os) { *os << c.name; }
};

// The bytes a state of the target stands for.
std::string contentOf(Disk disk) {
  switch (disk) {
    case Disk::Original:
    case Disk::SameBytesRewritten:
      return kOriginal;
    case Disk::Other:
    case Disk::Link:
      return kOther;
    case Disk::SameSizeOther:
      return "ORIGINAL\n";
    case Disk::Grown:
      return kOriginal + "appended\n";
    case Disk::Edited:
      return kEdited;
    // Keep, Absent and Directory hold no bytes. The checks in the test handle Absent and Directory
    // before they reach contentOf.
    default:
      return "";
  }
}

// A fatal ASSERT inside this void helper returns only from arrange, not from the calling test, so
// the test goes on and its later checks fail.
void arrange(const std::string& path, Disk disk) {
  switch (disk) {
    case Disk::Keep:
      return;
    case Disk::Absent:
      // Absent needs the file to be there: a failed unlink stops arrange with the errno text.
      ASSERT_EQ(::unlink(path.c_str()), 0) << std::strerror(errno);
      return;
    case Disk::Original:
    case Disk::Other:
    case Disk::SameSizeOther:
    case Disk::Grown:
    case Disk::Edited:
      WriteFile(path, contentOf(disk));
      return;
    case Disk::SameBytesRewritten: {
      // Same bytes, other inode and times: only the bytes may count.
      ::unlink(path.c_str());
      // The unlink above makes this a new inode. The times are then set to a fixed early time, so
      // neither inode nor modification time match the loaded file.
      WriteFile(path, kOriginal);
      const struct timespec old_times[2] = {{1000000, 0}, {1000000, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old_times, 0), 0);
      return;
    }
    // unlink's result is ignored, so this works whether or not a file is there.
    case Disk::Directory:
      ::unlink(path.c_str());
      ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
      return;
    case Disk::Link:
      // The link leads to path + ".elsewhere" holding kOther, so reading through path gives what
      // contentOf(Link) says.
      WriteFile(path + ".elsewhere", kOther);
      ::unlink(path.c_str());
      ASSERT_EQ(::symlink((path + ".elsewhere").c_str(), path.c_str()), 0);
      return;
  }
}

class SaveConflicts : public SaveTest, public ::testing::WithParamInterface<ConflictCase> {};

TEST_P(SaveConflicts, OnlyReplacesWhatWasLoaded) {
  const ConflictCase& c = GetParam();
  const std::string path = dir_ / "f.txt";
  Document doc;
  // A Digest case loads the file, so the document's revision is that of kOriginal while its
  // content is kEdited.
  if (c.revision == Revision::Digest) {
    WriteFile(path, kOriginal);
    doc = Loaded(path, kEdited);
  } else {
    doc = New(path);
    doc.Content = kEdited;
    if (c.revision == Revision::Empty) doc.Revision = "";
    WriteFile(path, "");
    arrange(path, Disk::Absent);
  }
  arrange(path, c.before);
  // At step c.at, Save must have exactly one temporary file named with kTempPrefix beside the
  // target; the concurrent change is applied then.
  setSaveHook(c.at, [&] {
    EXPECT_EQ(dir_.Leftovers(kTempPrefix).size(), 1u);
    arrange(path, c.meanwhile);
  });

  Result<Document> saved = Save(doc);
  EXPECT_EQ(Outcome(saved), c.want);

  // lstat, so a link left at the path is seen as a link and not as what it leads to.
  struct stat st;
  const bool exists = ::lstat(path.c_str(), &st) == 0;
  switch (c.after) {
    case Disk::Absent:
      EXPECT_FALSE(exists);
      break;
    case Disk::Directory:
      EXPECT_TRUE(exists && S_ISDIR(st.st_mode));
      break;
    // The link must still be a link, and reading through it must still give the other program's
    // text.
    case Disk::Link:
      EXPECT_TRUE(exists && S_ISLNK(st.st_mode));
      EXPECT_EQ(ReadFile(path), kOther);
      break;
    default:
      EXPECT_EQ(ReadFile(path), contentOf(c.after));
  }
  // On success the result describes the saved text. A replaced loaded file keeps its 0644, while a
  // new file gets 0600.
  if (saved) {
    EXPECT_EQ(saved->Path, path);
    EXPECT_EQ(saved->Content, kEdited);
    EXPECT_EQ(saved->Revision, Hash(kEdited));
    EXPECT_EQ(st.st_mode & 07777, c.revision == Revision::Digest ? 0644u : 0600u);
  }
}

// before is applied ahead of Save and meanwhile from the hook, at Written unless the case names
// Checked. A directory already there gets a plain error, but one that appears during the save
// counts as ErrDestinationExists. Identical bytes rewritten before or during the save are not a
// change.
INSTANTIATE_TEST_SUITE_P(
    Matrix, SaveConflicts,
    ::testing::Values(
        ConflictCase{"NewFile", Revision::Missing, Disk::Keep, Disk::Keep, "ok", Disk::Edited},
        ConflictCase{"NewFileEmptyRevision", Revision::Empty, Disk::Keep, Disk::Keep, "ok",
                     Disk::Edited},
        ConflictCase{"NewFileButOneAppeared", Revision::Missing, Disk::Other, Disk::Keep,
                     "ErrDestinationExists", Disk::Other},
        ConflictCase{"EmptyRevisionButOneAppeared", Revision::Empty, Disk::Other, Disk::Keep,
                     "ErrDestinationExists", Disk::Other},
        ConflictCase{"NewFileButALinkAppeared", Revision::Missing, Disk::Link, Disk::Keep,
                     "ErrDestinationExists", Disk::Link},
        ConflictCase{"NewFileButDirectoryAppeared", Revision::Missing, Disk::Directory, Disk::Keep,
                     "error: 仅支持普通文本文件", Disk::Directory},
        ConflictCase{"Unchanged", Revision::Digest, Disk::Keep, Disk::Keep, "ok", Disk::Edited},
        ConflictCase{"ChangedOnDisk", Revision::Digest, Disk::Other, Disk::Keep,
                     "ErrExternalChange", Disk::Other},
        ConflictCase{"DeletedOnDisk", Revision::Digest, Disk::Absent, Disk::Keep,
                     "ErrExternalChange", Disk::Absent},
        ConflictCase{"WrittenBackWithSameBytes", Revision::Digest, Disk::SameBytesRewritten,
                     Disk::Keep, "ok", Disk::Edited},
        // Between the first and the second check:
        ConflictCase{"CreatedMeanwhile", Revision::Missing, Disk::Keep, Disk::Other,
                     "ErrDestinationExists", Disk::Other},
        // Past the second check, the rename itself must not replace it.
        ConflictCase{"CreatedJustBeforeTheRename", Revision::Missing, Disk::Keep, Disk::Other,
                     "ErrDestinationExists", Disk::Other, SaveStep::Checked},
        ConflictCase{"DirectoryCreatedMeanwhile", Revision::Missing, Disk::Keep, Disk::Directory,
                     "ErrDestinationExists", Disk::Directory},
        ConflictCase{"ChangedMeanwhile", Revision::Digest, Disk::Keep, Disk::Other,
                     "ErrExternalChange", Disk::Other},
        ConflictCase{"SameSizeChangeMeanwhile", Revision::Digest, Disk::Keep, Disk::SameSizeOther,
                     "ErrExternalChange", Disk::SameSizeOther},
        ConflictCase{"GrownMeanwhile", Revision::Digest, Disk::Keep, Disk::Grown,
                     "ErrExternalChange", Disk::Grown},
        ConflictCase{"DeletedMeanwhile", Revision::Digest, Disk::Keep, Disk::Absent,
                     "ErrExternalChange", Disk::Absent},
        ConflictCase{"ReplacedByDirectoryMeanwhile", Revision::Digest, Disk::Keep, Disk::Directory,
                     "ErrExternalChange", Disk::Directory},
        ConflictCase{"WrittenBackMeanwhile", Revision::Digest, Disk::Keep, Disk::SameBytesRewritten,
                     "ok", Disk::Edited}),
    [](const auto& info) { return std::string(info.param.name); });

// before is chmod'ed onto a loaded file. umask is in force only for the Save call. after is the
// expected twelve-bit mode.
struct ModeCase {
  const char* name;
  std::optional<mode_t> before;  // none: the file does not exist yet
  mode_t umask;
  const char* want;
  mode_t after;
  friend void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }
};

class SaveModes : public SaveTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(SaveModes, KeepsExactlyTheNinePermissionBits) {
  const ModeCase& c = GetParam();
  const std::string path = dir_ / "f.txt";
  // Starts as a new document and is replaced by a loaded one when the case has an existing file.
  Document doc = New(path);
  doc.Content = kEdited;
  if (c.before) {
    WriteFile(path, kOriginal);
    doc = Loaded(path, kEdited);
    // chmod after loading changes no bytes, so the loaded revision still matches the file.
    ASSERT_EQ(::chmod(path.c_str(), *c.before), 0);
  }
  // umask is process-wide, so it is set just for Save and restored at once to keep other tests
  // unaffected.
  const mode_t saved_umask = ::umask(c.umask);
  Result<Document> saved = Save(doc);
  ::umask(saved_umask);

  EXPECT_EQ(Outcome(saved), c.want);
  EXPECT_EQ(modeOf(path), c.after);
  // Only the read-only cases fail, and they must leave kOriginal in place.
  EXPECT_EQ(ReadFile(path), saved ? kEdited : kOriginal);
}

// New files get 0600 under any umask, even 0777. Existing files keep their nine bits but lose
// set-user-id, set-group-id and sticky. A file without owner write permission is refused and keeps
// its whole mode, while write-only 0200 saves.
INSTANTIATE_TEST_SUITE_P(
    Bits, SaveModes,
    ::testing::Values(ModeCase{"NewUnderUmask022", std::nullopt, 022, "ok", 0600},
                      ModeCase{"NewUnderUmask077", std::nullopt, 077, "ok", 0600},
                      ModeCase{"NewUnderUmask0", std::nullopt, 0, "ok", 0600},
                      ModeCase{"NewUnderUmask777", std::nullopt, 0777, "ok", 0600},
                      ModeCase{"Kept0755", 0755, 077, "ok", 0755},
                      ModeCase{"Kept0640", 0640, 0, "ok", 0640},
                      ModeCase{"Kept0200", 0200, 022, "ok", 0200},
                      ModeCase{"SetUserIdDropped", 04755, 022, "ok", 0755},
                      ModeCase{"SetGroupIdDropped", 02775, 022, "ok", 0775},
                      ModeCase{"StickyDropped", 01666, 022, "ok", 0666},
                      ModeCase{"ReadOnly0444", 0444, 022, "error: 文件为只读，请另存为", 0444},
                      ModeCase{"ReadOnly0555", 0555, 022, "error: 文件为只读，请另存为", 0555},
                      ModeCase{"ReadOnlySetUserId", 04555, 022, "error: 文件为只读，请另存为",
                               04555}),
    [](const auto& info) { return std::string(info.param.name); });

// The target's group is root's when target_owner is 0, else kNobody's. The prefix and suffix leave
// the middle free, for example the temporary file's name.
struct UnprivilegedCase {
  const char* name;
  mode_t dir_mode;
  uid_t target_owner;
  mode_t target_mode;
  const char* want_prefix;  // "$" is the directory
  const char* want_suffix;  // here too
  friend void PrintTo(const UnprivilegedCase& c, std::ostream* os) { *os << c.name; }
};

class SaveAsNobody : public SaveTest, public ::testing::WithParamInterface<UnprivilegedCase> {};

TEST_P(SaveAsNobody, SavesInPlaceOrLeavesTheTargetAlone) {
  const UnprivilegedCase& c = GetParam();
  if (!IsRoot()) GTEST_SKIP() << "needs root to hand files to uid 65534";
  const std::string sub = dir_ / "d";
  const std::string path = sub + "/f.txt";
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
  // mkdir's mode is narrowed by the umask; chmod sets dir_mode exactly.
  ASSERT_EQ(::chmod(sub.c_str(), c.dir_mode), 0);
  WriteFile(path, kOriginal, c.target_mode);
  ASSERT_EQ(::chown(path.c_str(), c.target_owner, c.target_owner == 0 ? 0 : kNobody), 0);
  // Taken before the child runs, so mode, owner and inode can be compared whether the save
  // succeeds or not.
  const struct stat before = Lstat(path);

  // The save runs in a child as nobody, so the changed environment and identity stay out of this
  // process.
  const std::string got = RunInChild(
      [&] {
        // A state directory the user cannot make: no copy anywhere.
        ::setenv("XDG_STATE_HOME", (sub + "/state").c_str(), 1);
        return LoadAndSave(path, kEdited);
      },
      ChildOptions{.as_nobody = true});

  // Replaces only the first "$" with the subdirectory path.
  const auto expand = [&](std::string text) {
    if (const size_t at = text.find('$'); at != std::string::npos) text.replace(at, 1, sub);
    return text;
  };
  EXPECT_TRUE(got.starts_with(expand(c.want_prefix)) && got.ends_with(expand(c.want_suffix)))
      << got;
  const struct stat after = Lstat(path);
  // Success or failure, the same inode keeps its mode and owner: a save here may only write in
  // place.
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadFile(path), std::string(got == "ok" ? kEdited : kOriginal));
  // No temporary file may be left in the subdirectory, even after a failed save.
  EXPECT_TRUE(Leftovers(sub, kTempPrefix).empty());
}

// Each case gives the directory mode, the target's owner and mode, then the expected start and end
// of the child's outcome.
INSTANTIATE_TEST_SUITE_P(
    Privileges, SaveAsNobody,
    ::testing::Values(
        // Another user's 0644 file: the write probe says no.
        UnprivilegedCase{"OtherUsersFile", 0777, 0, 0644,
                         "error: open $/f.txt: ", "Permission denied"},
        // Own file, but no right to create the temporary file beside it,
        // nor a state directory to keep the copy in while writing in place.
        UnprivilegedCase{"UnwritableDirectory", 0755, kNobody, 0644, "error: open $/.tarvo-save-",
                         ": Permission denied; mkdir $/state: Permission denied"},
        // Writable by all, but a rename could not keep root's ownership:
        // written in place, the same file with the same owner.
        UnprivilegedCase{"OwnerCannotBeKept", 0777, 0, 0666, "ok", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The other direction of the table above: a plain user saving its own file
// needs no ownership change and succeeds; the result replaces the inode.
TEST_F(SaveTest, UnprivilegedOwnerSavesOwnFile) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to hand files to uid 65534";
  const std::string sub = dir_ / "d";
  const std::string path = sub + "/f.txt";
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
  // Both the directory and the file belong to nobody, so nobody may create the temporary file
  // beside the target.
  ASSERT_EQ(::chown(sub.c_str(), kNobody, kNobody), 0);
  WriteFile(path, kOriginal, 0640);
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  const std::string got =
      RunInChild([&] { return LoadAndSave(path, kEdited); }, ChildOptions{.as_nobody = true});
  // Owner, group and the 0640 mode survive the save.
  EXPECT_EQ(got, "ok");
  EXPECT_EQ(ReadFile(path), kEdited);
  const struct stat after = Lstat(path);
  EXPECT_EQ(after.st_uid, kNobody);
  EXPECT_EQ(after.st_gid, kNobody);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
}

// As root, a save must keep the owner and group that chown set, along with the mode and the new
// text.
TEST_F(SaveTest, KeepsAnotherUsersOwnerAndGroup) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to give the file another owner";
  const std::string path = dir_ / "f.txt";
  WriteFile(path, kOriginal, 0640);
  ASSERT_EQ(::chown(path.c_str(), 1234, 5678), 0);
  Result<Document> saved = Save(Loaded(path, kEdited));
  ASSERT_EQ(Outcome(saved), "ok");
  const struct stat after = Lstat(path);
  EXPECT_EQ(after.st_uid, 1234u);
  EXPECT_EQ(after.st_gid, 5678u);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile(path), kEdited);
}

// A file opened through a link is saved where the link led when it was
// opened; the link stays a link. A document whose own path leads through a
// link was changed after loading (documents hold resolved paths): it is
// refused, and neither the link nor what it leads to changes.
TEST_F(SaveTest, ReplacesTheLinkTargetAndKeepsTheLink) {
  const std::string target = dir_ / "real.txt";
  const std::string link = dir_ / "link.txt";
  WriteFile(target, kOriginal);
  // The link's target is relative, so it resolves against the link's own directory.
  ASSERT_EQ(::symlink("real.txt", link.c_str()), 0);

  Document through_link = Loaded(link, kEdited);
  // Setting Path back to the link makes the document one whose path leads through a link.
  through_link.Path = link;  // as typed, not resolved
  EXPECT_EQ(Outcome(Save(through_link)), "ErrExternalChange");
  EXPECT_EQ(ReadFile(target), kOriginal);

  Result<Document> saved = Save(Loaded(link, kEdited));
  ASSERT_EQ(Outcome(saved), "ok");
  // The loaded document holds the resolved path, so the result names real.txt and not link.txt.
  EXPECT_EQ(saved->Path, target);
  EXPECT_TRUE(S_ISLNK(Lstat(link).st_mode));
  EXPECT_EQ(ReadFile(target), kEdited);
}

TEST_F(SaveTest, TwoSavesInARow) {
  const std::string path = dir_ / "f.txt";
  WriteFile(path, kOriginal);
  Result<Document> first = Save(Loaded(path, "one\n"));
  ASSERT_EQ(Outcome(first), "ok");
  first->Content = "two\n";
  // The second save uses the first one's result, whose Revision matches the bytes it wrote, so it
  // is not taken as an external change.
  Result<Document> second = Save(*first);
  ASSERT_EQ(Outcome(second), "ok");
  EXPECT_EQ(ReadFile(path), "two\n");
  EXPECT_EQ(second->Revision, Hash("two\n"));
}

// Every name of a hard-linked file shows the new text afterwards: the file
// is written where it is, and stays the same file with its owner and mode.
TEST_F(SaveTest, KeepsHardLinksByWritingInPlace) {
  // The cases grow, shrink and empty the file, and save once through the second name.
  struct Case {
    const char* name;
    std::string before;
    std::string after;
    bool through_other_name;
  };
  const Case cases[] = {
      {"Longer", kOriginal, kOriginal + "and a second line\n", false},
      {"Shorter", "a first line\nand a second line\n", "short\n", false},
      {"Emptied", kOriginal, "", false},
      {"SavedThroughTheOtherName", kOriginal, kEdited, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ / "f.txt";
    const std::string other = dir_ / "g.txt";
    ::unlink(other.c_str());
    WriteFile(path, c.before, 0640);
    // As root, a foreign owner and group are set so the checks below also cover keeping them.
    if (IsRoot()) {
      ASSERT_EQ(::chown(path.c_str(), 1234, 5678), 0);
    }
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0) << std::strerror(errno);
    const struct stat was = Lstat(path);
    const std::string saved_path = c.through_other_name ? other : path;
    // Should the save be killed while writing in place, this copy is whole.
    setSaveHook(SaveStep::Written, [&] {
      // At Written, exactly one temporary file holds the full new text before the in-place write.
      const std::vector<std::string> temporaries = dir_.Leftovers(kTempPrefix);
      ASSERT_EQ(temporaries.size(), 1u);
      EXPECT_EQ(ReadFile(dir_ / temporaries[0]), c.after);
    });

    Result<Document> saved = Save(Loaded(saved_path, c.after));

    ASSERT_EQ(Outcome(saved), "ok");
    EXPECT_EQ(saved->Path, saved_path);
    EXPECT_EQ(saved->Revision, Hash(c.after));
    EXPECT_EQ(ReadFile(path), c.after);
    EXPECT_EQ(ReadFile(other), c.after);
    const struct stat now = Lstat(path);
    // Same inode, still two names, and unchanged mode, owner and group.
    EXPECT_EQ(now.st_ino, was.st_ino);
    EXPECT_EQ(now.st_nlink, 2u);
    EXPECT_EQ(now.st_mode, was.st_mode);
    EXPECT_EQ(now.st_uid, was.st_uid);
    EXPECT_EQ(now.st_gid, was.st_gid);
    EXPECT_TRUE(dir_.Leftovers(kTempPrefix).empty());
  }
}

TEST_F(SaveTest, LeavesAHardLinkedFileChangedMeanwhileAlone) {
  const std::string path = dir_ / "f.txt";
  const std::string other = dir_ / "g.txt";
  WriteFile(path, kOriginal);
  ASSERT_EQ(::link(path.c_str(), other.c_str()), 0) << std::strerror(errno);
  // Writing through the other name changes the shared file during the save. Save must refuse, and
  // both names show the other program's text.
  setSaveHook(SaveStep::Written, [&] { WriteFile(other, kOther); });
  EXPECT_EQ(Outcome(Save(Loaded(path, kEdited))), "ErrExternalChange");
  EXPECT_EQ(ReadFile(path), kOther);
  EXPECT_EQ(Lstat(path).st_nlink, 2u);
}

// With SIGXFSZ ignored, as the editor has it, a write past the file-size
// limit fails with EFBIG: the save reports it and the target keeps its bytes.
TEST_F(SaveTest, PastTheFileSizeLimitKeepsTheTarget) {
  // 16 KiB limit against a 64 KiB text, four times the limit.
  constexpr rlim_t kLimit = 16 * 1024;
  const std::string large(4 * kLimit, 'x');
  struct Case {
    const char* name;
    bool linked;
    bool limit_between_checks;  // else from the start
    const char* want_prefix;    // "$" is the directory
  };
  const Case cases[] = {
      {"TemporaryFile", false, false, "error: write $/.tarvo-save-"},
      {"TemporaryFileOfALinkedFile", true, false, "error: write $/.tarvo-save-"},
      // The write in place fails part way; the old bytes go back.
      {"InPlaceWrite", true, true, "error: write $/f.txt: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ / "f.txt";
    const std::string other = dir_ / "g.txt";
    ::unlink(other.c_str());
    WriteFile(path, kOriginal);
    if (c.linked) {
      ASSERT_EQ(::link(path.c_str(), other.c_str()), 0) << std::strerror(errno);
    }
    const struct stat was = Lstat(path);

    // The limit and the ignored SIGXFSZ stay in the child, so the test process can still write
    // large files.
    const std::string got = RunInChild([&] {
      ::signal(SIGXFSZ, SIG_IGN);
      // Should this fail, the save succeeds and "ok" shows it.
      const auto limit = [] {
        const struct rlimit low = {kLimit, kLimit};
        ::setrlimit(RLIMIT_FSIZE, &low);
      };
      // Set at Written, the limit comes after the temporary file is complete, so only the in-place
      // write of the linked file runs into it.
      if (c.limit_between_checks) {
        setSaveHook(SaveStep::Written, limit);
      } else {
        limit();
      }
      return Outcome(Save(Loaded(path, large)));
    });

    std::string prefix = c.want_prefix;
    // Replaces the "$" with the test directory's path.
    prefix.replace(prefix.find('$'), 1, dir_.path());
    EXPECT_TRUE(got.starts_with(prefix) && got.ends_with(std::strerror(EFBIG))) << got;
    // The target keeps its bytes and inode, and any second name does too.
    EXPECT_EQ(ReadFile(path), kOriginal);
    if (c.linked) {
      EXPECT_EQ(ReadFile(other), kOriginal);
    }
    EXPECT_EQ(Lstat(path).st_ino, was.st_ino);
    EXPECT_TRUE(dir_.Leftovers(kTempPrefix).empty());
  }
}

// content, encoding and eol go into a new document. on_disk is the expected file, and the back_
// fields are what the returned document reports.
struct EncodeCase {
  const char* name;
  std::string content;
  std::string encoding;
  std::string eol;
  std::string on_disk;
  std::string back_encoding;
  std::string back_eol;
  std::string back_content;
  friend void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }
};

class SaveEncodes : public SaveTest, public ::testing::WithParamInterface<EncodeCase> {};

TEST_P(SaveEncodes, WritesLabelsAndLoadsThemBack) {
  const EncodeCase& c = GetParam();
  const std::string path = dir_ / "f.txt";
  Document doc = New(path);
  doc.Content = c.content;
  doc.Encoding = c.encoding;
  doc.EOL = c.eol;
  Result<Document> saved = Save(doc);
  ASSERT_EQ(Outcome(saved), "ok");
  EXPECT_EQ(ReadFile(path), c.on_disk);
  EXPECT_EQ(saved->Encoding, c.back_encoding);
  EXPECT_EQ(saved->EOL, c.back_eol);
  EXPECT_EQ(saved->Content, c.back_content);
  // Revision and Size describe the bytes on disk, not the document's content.
  EXPECT_EQ(saved->Revision, Hash(c.on_disk));
  EXPECT_EQ(saved->Size, static_cast<int64_t>(c.on_disk.size()));
}

// CRLF puts a CR before every LF, even one already after a CR. Labels match only in exact case,
// and other spellings are written as plain UTF-8 with LF. The returned document reads the labels
// back from the written bytes.
INSTANTIATE_TEST_SUITE_P(
    Labels, SaveEncodes,
    ::testing::Values(
        EncodeCase{"Lf", "a\nb\n", "UTF-8", "LF", "a\nb\n", "UTF-8", "LF", "a\nb\n"},
        EncodeCase{"Crlf", "a\nb\n", "UTF-8", "CRLF", "a\r\nb\r\n", "UTF-8", "CRLF", "a\nb\n"},
        EncodeCase{"Bom", "a\nb", "UTF-8 BOM", "LF",
                   "\xEF\xBB\xBF"
                   "a\nb",
                   "UTF-8 BOM", "LF", "a\nb"},
        EncodeCase{"BomCrlf", "汉\n😀\n", "UTF-8 BOM", "CRLF", "\xEF\xBB\xBF汉\r\n😀\r\n",
                   "UTF-8 BOM", "CRLF", "汉\n😀\n"},
        // Nothing on disk says CRLF when there is no line break.
        EncodeCase{"CrlfWithoutLf", "abc", "UTF-8", "CRLF", "abc", "UTF-8", "LF", "abc"},
        EncodeCase{"CrlfBeforeLfGetsAnotherCr", "a\r\nb\n", "UTF-8", "CRLF", "a\r\r\nb\r\n",
                   "UTF-8", "CRLF", "a\r\nb\n"},
        // Leftover CR LF pairs of a mixed file come back as a CRLF document.
        EncodeCase{"MixedBecomesCrlf", "a\r\nb", "UTF-8", "LF", "a\r\nb", "UTF-8", "CRLF", "a\nb"},
        EncodeCase{"LabelsAreCaseSensitive", "a\n", "utf-8 bom", "crlf", "a\n", "UTF-8", "LF",
                   "a\n"},
        EncodeCase{"Empty", "", "UTF-8", "LF", "", "UTF-8", "LF", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaveTest, RefusesBadContentAndOversizeWithoutWriting) {
  // at_limit is exactly kMaxDocumentBytes. with_lf is the same size, with its last byte a line
  // feed.
  const std::string at_limit(kMaxDocumentBytes, 'a');
  const std::string with_lf = std::string(kMaxDocumentBytes - 1, 'a') + "\n";
  struct Case {
    const char* name;
    std::string path;
    const std::string* content;
    std::string encoding;
    std::string eol;
    std::string want;
  };
  const std::string bad_utf8 = "caf\xE9";
  const std::string nul("a\0b", 3);
  const std::string path = dir_ / "f.txt";
  // CRLF turns with_lf's one LF into CR LF, one byte over. The UTF-8 BOM mark pushes at_limit
  // over. A missing parent directory fails in realpath.
  const Case cases[] = {
      {"EmptyPath", "", &kEdited, "UTF-8", "LF", "error: 文件路径不能为空"},
      {"MissingDirectory", dir_ / "nodir/f.txt", &kEdited, "UTF-8", "LF",
       "error: realpath " + (dir_ / "nodir") + ": No such file or directory"},
      {"NotUtf8", path, &bad_utf8, "UTF-8", "LF", "error: 内容不是 UTF-8 文本"},
      {"Nul", path, &nul, "UTF-8", "LF", "error: 内容不是 UTF-8 文本"},
      {"CrPushesOverLimit", path, &with_lf, "UTF-8", "CRLF", "error: 保存内容超过 8 MiB 上限"},
      {"MarkPushesOverLimit", path, &at_limit, "UTF-8 BOM", "LF", "error: 保存内容超过 8 MiB 上限"},
  };
  for (const Case& c : cases) {
    Document doc = New(c.path);
    doc.Content = *c.content;
    doc.Encoding = c.encoding;
    doc.EOL = c.eol;
    EXPECT_EQ(Outcome(Save(doc)), c.want) << c.name;
    // ReadFile yields no value for f.txt, so no refused case created it.
    EXPECT_FALSE(ReadFile(path)) << c.name;
  }

  // with_lf saved with LF is exactly at the limit and is accepted, so the limit includes its
  // bound.
  Document doc = New(path);
  doc.Content = with_lf;
  Result<Document> saved = Save(doc);
  ASSERT_EQ(Outcome(saved), "ok");
  EXPECT_EQ(saved->Size, kMaxDocumentBytes);
}

}  // namespace
}  // namespace tarvo::document
