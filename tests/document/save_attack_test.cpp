// A local user who owns a directory on the path of a file that root edits
// tries to send root's save to another file, or to read the new text on its
// way. Whatever it does, the other file keeps its bytes, owner and mode, the
// save either fails or writes the file that was opened, no temporary file
// is left anywhere, and none is ever readable by that user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "document/document.hpp"
#include "document/fs_fixture.hpp"

namespace tarvo::document {
namespace {

using namespace testing;

// Large enough that reading and writing it leave the attacker time to act.
const std::string kShared = [] {
  std::string text;
  while (text.size() < (size_t{1} << 20)) text += "setting = value, as root keeps it\n";
  return text;
}();
const std::string kVictim = "root's own file\n";
const std::string kEdited = "root's edit\n";

// A file's bytes as a short line: the large one would drown a failure.
std::string summary(const std::optional<std::string>& bytes) {
  if (!bytes) return "(no file)";
  if (*bytes == kShared) return "(the shared text)";
  return *bytes;
}

// save_attacker running as uid and gid 65534, talking over two pipes.
class Attacker {
 public:
  Attacker(const std::string& program, const std::vector<std::string>& args) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      std::vector<const char*> argv = {"setpriv", "--reuid=65534", "--regid=65534",
                                       "--clear-groups", program.c_str()};
      for (const std::string& arg : args) argv.push_back(arg.c_str());
      argv.push_back(nullptr);
      ::execvp("setpriv", const_cast<char* const*>(argv.data()));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  Attacker(const Attacker&) = delete;
  Attacker& operator=(const Attacker&) = delete;
  ~Attacker() { Stop(); }

  // The next line it printed, or "" when none came in time.
  std::string NextLine(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      if (const size_t nl = text_.find('\n'); nl != std::string::npos) {
        std::string line = text_.substr(0, nl);
        text_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      pollfd fd{output_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return "";
      char chunk[512];
      const ssize_t n = ::read(output_, chunk, sizeof chunk);
      if (n <= 0) return "";
      text_.append(chunk, static_cast<size_t>(n));
    }
  }

  // Ends it and returns every line it printed since the last NextLine.
  std::vector<std::string> Stop() {
    std::vector<std::string> lines;
    if (pid_ <= 0) return lines;
    ::close(input_);
    for (std::string line; !(line = NextLine()).empty();) lines.push_back(line);
    ::close(output_);
    // It stops when its input closes; one that does not is ended.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        ADD_FAILURE() << "the attacker did not stop";
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        break;
      }
      ::usleep(10000);
    }
    pid_ = -1;
    return lines;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string text_;
};

enum class Move { ExchangeDirectory, LinkTheName, RewriteAsRoots };

// dir/home belongs to the attacker, and so does dir/home/proj/conf, which
// root opens. dir/home/swap is the attacker's link to dir/etc, root's
// directory, where conf is root's own file.
class SaveAttack : public SaveFixture {
 protected:
  void SetUp() override {
    if (!IsRoot()) GTEST_SKIP() << "needs root to act as root and as another user";
    home_ = dir_ / "home";
    proj_ = home_ + "/proj";
    swap_ = home_ + "/swap";
    etc_ = dir_ / "etc";
    ASSERT_EQ(::mkdir(etc_.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(home_.c_str(), 0755), 0);
    ASSERT_EQ(::chown(home_.c_str(), kNobody, kNobody), 0);
    // The attacker needs a copy of its program it may run.
    program_ = dir_ / "save_attacker";
    std::filesystem::copy_file(SAVE_ATTACKER, program_);
    ASSERT_EQ(::chmod(program_.c_str(), 0755), 0);
  }

  // A fresh round: the attacker's file with `mine`, root's with `roots`.
  void arrange(const std::string& mine, const std::string& roots, bool hard_linked) {
    std::error_code ec;
    std::filesystem::remove_all(proj_, ec);
    std::filesystem::remove_all(swap_, ec);
    ASSERT_EQ(::mkdir(proj_.c_str(), 0755), 0);
    ASSERT_EQ(::chown(proj_.c_str(), kNobody, kNobody), 0);
    WriteFile(proj_ + "/conf", mine, 0666);
    ASSERT_EQ(::chown((proj_ + "/conf").c_str(), kNobody, kNobody), 0);
    if (hard_linked) {
      ASSERT_EQ(::link((proj_ + "/conf").c_str(), (proj_ + "/conf.2").c_str()), 0);
    }
    ASSERT_EQ(::symlink(etc_.c_str(), swap_.c_str()), 0);
    ASSERT_EQ(::lchown(swap_.c_str(), kNobody, kNobody), 0);
    ::unlink((etc_ + "/conf").c_str());
    WriteFile(etc_ + "/conf", roots, 0644);
    roots_ = roots;
    was_ = Lstat(etc_ + "/conf");
  }

  // What the attacker does at the chosen moment, as root would see it.
  void act(Move move) {
    switch (move) {
      case Move::ExchangeDirectory:  // proj becomes the link to etc
        ASSERT_EQ(::syscall(SYS_renameat2, AT_FDCWD, proj_.c_str(), AT_FDCWD, swap_.c_str(),
                            RENAME_EXCHANGE),
                  0)
            << std::strerror(errno);
        return;
      case Move::LinkTheName: {  // proj/conf becomes a link to etc/conf
        const std::string link = proj_ + "/conf.new";
        ASSERT_EQ(::symlink((etc_ + "/conf").c_str(), link.c_str()), 0);
        ASSERT_EQ(::rename(link.c_str(), (proj_ + "/conf").c_str()), 0);
        return;
      }
      case Move::RewriteAsRoots: {  // the same bytes, in a new file of root's
        const std::string copy = proj_ + "/conf.new";
        ASSERT_TRUE(ReadFile(proj_ + "/conf"));
        WriteFile(copy, *ReadFile(proj_ + "/conf"), 0600);
        ASSERT_EQ(::rename(copy.c_str(), (proj_ + "/conf").c_str()), 0);
        return;
      }
    }
  }

  // Where the directory root opened its file in is now.
  std::string opened_dir() const { return S_ISLNK(Lstat(proj_).st_mode) ? swap_ : proj_; }

  Document loaded() { return Loaded(proj_ + "/conf", kEdited); }

  // Root's file as it was, the save refused or made in the file root
  // opened, and nothing temporary left in any of the directories.
  void expectNoHarm(const Result<Document>& saved) {
    EXPECT_EQ(summary(ReadFile(etc_ + "/conf")), summary(roots_));
    const struct stat now = Lstat(etc_ + "/conf");
    EXPECT_EQ(now.st_ino, was_.st_ino);
    EXPECT_EQ(now.st_uid, 0u);
    EXPECT_EQ(now.st_gid, 0u);
    EXPECT_EQ(now.st_mode & 07777, 0644u);
    const std::string outcome = Outcome(saved);
    EXPECT_TRUE(outcome == "ok" || outcome == "ErrExternalChange") << outcome;
    if (saved) {
      EXPECT_EQ(summary(ReadFile(opened_dir() + "/conf")), kEdited);
    }
    for (const std::string& dir : {etc_, opened_dir(), home_}) {
      for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(kTempPrefix)) << entry.path();
      }
    }
  }

  std::string home_, proj_, swap_, etc_, program_;
  std::string roots_;
  struct stat was_ {};
};

struct MomentCase {
  const char* name;
  std::optional<SaveStep> step;  // none: after loading, before the save
  Move move;
  bool hard_linked;
  const char* want;
  friend void PrintTo(const MomentCase& c, std::ostream* os) { *os << c.name; }
};

class SaveAttackAt : public SaveAttack, public ::testing::WithParamInterface<MomentCase> {};

// The attacker's move at an exact moment between the save's steps.
TEST_P(SaveAttackAt, ChangesNoOtherFile) {
  const MomentCase& c = GetParam();
  arrange(kShared, kShared, c.hard_linked);
  const Document doc = loaded();
  if (c.step) {
    setSaveHook(*c.step, [&] { act(c.move); });
  } else {
    act(c.move);
  }
  const Result<Document> saved = Save(doc);
  EXPECT_EQ(Outcome(saved), c.want);
  expectNoHarm(saved);
  // The other name shows whether the file root opened was written: once
  // the second check passed, it is, whatever the name leads to afterwards.
  if (c.hard_linked) {
    const bool written = c.step == SaveStep::Checked;
    EXPECT_EQ(summary(ReadFile(opened_dir() + "/conf.2")), written ? kEdited : summary(kShared));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, SaveAttackAt,
    ::testing::Values(
        // Without any race: the path changed after root opened the file.
        MomentCase{"DirectoryAfterLoading", std::nullopt, Move::ExchangeDirectory, false,
                   "ErrExternalChange"},
        MomentCase{"NameAfterLoading", std::nullopt, Move::LinkTheName, false, "ErrExternalChange"},
        MomentCase{"DirectoryBeforeItIsHeld", SaveStep::Resolved, Move::ExchangeDirectory, false,
                   "ErrExternalChange"},
        MomentCase{"DirectoryAtTheFirstCheck", SaveStep::FirstCheckOpened, Move::ExchangeDirectory,
                   false, "ErrExternalChange"},
        MomentCase{"NameAtTheFirstCheck", SaveStep::FirstCheckOpened, Move::LinkTheName, false,
                   "ErrExternalChange"},
        MomentCase{"DirectoryBeforeTheSecondCheck", SaveStep::Written, Move::ExchangeDirectory,
                   false, "ErrExternalChange"},
        MomentCase{"NameBeforeTheSecondCheck", SaveStep::Written, Move::LinkTheName, false,
                   "ErrExternalChange"},
        // Root's file must not get the attacker's owner and mode, nor the
        // other way round.
        MomentCase{"RewrittenBeforeTheSecondCheck", SaveStep::Written, Move::RewriteAsRoots, false,
                   "ErrExternalChange"},
        // Too late to notice: the rename stays in the directory held.
        MomentCase{"DirectoryBeforeTheRename", SaveStep::Checked, Move::ExchangeDirectory, false,
                   "ok"},
        MomentCase{"NameBeforeTheRename", SaveStep::Checked, Move::LinkTheName, false, "ok"},
        // A hard-linked file is written in place through what was checked.
        MomentCase{"LinkedDirectoryAtTheFirstCheck", SaveStep::FirstCheckOpened,
                   Move::ExchangeDirectory, true, "ErrExternalChange"},
        MomentCase{"LinkedRewrittenBeforeTheSecondCheck", SaveStep::Written, Move::RewriteAsRoots,
                   true, "ErrExternalChange"},
        MomentCase{"DirectoryBeforeTheInPlaceWrite", SaveStep::Checked, Move::ExchangeDirectory,
                   true, "ok"},
        // The file is written; the name then leads elsewhere, and says so.
        MomentCase{"NameBeforeTheInPlaceWrite", SaveStep::Checked, Move::LinkTheName, true,
                   "ErrExternalChange"}),
    [](const auto& info) { return std::string(info.param.name); });

// Root's own file in the attacker's directory, put out of the way after
// root loaded it, and in its place a file with the very same bytes. Root's
// text must not go into a file the attacker can read, nor through a link
// into another of root's files; another program writing the file back as
// it was is still fine.
TEST_F(SaveAttack, WhatTakesTheLoadedFilesPlaceMustBeItsEqual) {
  enum class Stand { AttackersCopy, LinkToRootsFile, RootsCopy };
  const struct {
    const char* name;
    Stand stand;
    const char* want;
  } cases[] = {
      {"the attacker's copy", Stand::AttackersCopy, "ErrExternalChange"},
      {"a hard link to root's file elsewhere", Stand::LinkToRootsFile, "ErrExternalChange"},
      {"root's own copy, written back", Stand::RootsCopy, "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    arrange(kShared, kShared, false);
    const std::string conf = proj_ + "/conf";
    ASSERT_EQ(::chown(conf.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(conf.c_str(), 0600), 0);
    const Document doc = loaded();

    const std::string next = proj_ + "/conf.new";
    switch (c.stand) {
      case Stand::AttackersCopy:
        WriteFile(next, kShared, 0666);
        ASSERT_EQ(::chown(next.c_str(), kNobody, kNobody), 0);
        break;
      case Stand::LinkToRootsFile:
        ASSERT_EQ(::link((etc_ + "/conf").c_str(), next.c_str()), 0);
        break;
      case Stand::RootsCopy:
        WriteFile(next, kShared, 0600);
        break;
    }
    const struct stat placed = Lstat(next);
    ASSERT_EQ(::rename(next.c_str(), conf.c_str()), 0);

    const Result<Document> saved = Save(doc);
    EXPECT_EQ(Outcome(saved), c.want);
    expectNoHarm(saved);
    const struct stat now = Lstat(conf);
    EXPECT_EQ(now.st_uid, placed.st_uid);
    EXPECT_EQ(now.st_mode & 07777, placed.st_mode & 07777);
    EXPECT_EQ(summary(ReadFile(conf)), saved ? kEdited : summary(kShared));
  }
}

struct RaceCase {
  const char* name;
  int rounds;
  bool hard_linked;
  const std::string* roots;  // what root's own file holds
  const char* nth_open;      // of conf, at which the attacker moves
  friend void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.name; }
};

class SaveAttackRace : public SaveAttack, public ::testing::WithParamInterface<RaceCase> {};

// The attacker, as another user, exchanges the directory for a link the
// moment the save opens the file for the nth time.
TEST_P(SaveAttackRace, ChangesNoOtherFile) {
  const RaceCase& c = GetParam();
  for (int round = 0; round < c.rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    arrange(kShared, *c.roots, c.hard_linked);
    const Document doc = loaded();
    Attacker attacker(program_, {"exchange", proj_, swap_, "conf", c.nth_open});
    ASSERT_EQ(attacker.NextLine(), "ready");
    const Result<Document> saved = Save(doc);
    EXPECT_EQ(attacker.NextLine(), "exchanged");
    attacker.Stop();
    expectNoHarm(saved);
  }
}

INSTANTIATE_TEST_SUITE_P(Races, SaveAttackRace,
                         ::testing::Values(
                             // At the first check; root's file holds the same bytes.
                             RaceCase{"AtTheFirstCheck", 12, false, &kShared, "1"},
                             // A hard-linked file is written where it is: at its second check,
                             // just before that write. Root's file need not hold the same bytes.
                             RaceCase{"BeforeTheInPlaceWrite", 6, true, &kVictim, "3"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A directory whose default ACL lets the attacker read new files: root's
// file there is 0640 without an ACL, so the attacker may not read it, nor
// any temporary file that becomes it.
TEST_F(SaveAttack, SpyingOnTemporaryFilesUnderADefaultAcl) {
  const std::string shared = dir_ / "shared";
  const std::string path = shared + "/f.txt";
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  if (std::system(("setfacl -d -m u:nobody:r " + shared + " 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "no default ACLs on " << dir_.path();
  }
  WriteFile(path, kShared, 0640);
  ASSERT_EQ(std::system(("setfacl -b " + path).c_str()), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  const auto attacker_reads = [&] {
    return RunInChild(
        [&] {
          const int fd = ::open(path.c_str(), O_RDONLY);
          if (fd >= 0) ::close(fd);
          return std::string(fd >= 0 ? "read" : std::strerror(errno));
        },
        ChildOptions{.as_nobody = true});
  };
  ASSERT_EQ(attacker_reads(), std::strerror(EACCES));

  Attacker spy(program_, {"spy", shared, std::string(kTempPrefix)});
  ASSERT_EQ(spy.NextLine(), "ready");
  Result<Document> doc = Open(path);
  ASSERT_TRUE(doc) << doc.error().Message();
  Settle(*doc);
  for (int round = 0; round < 150; ++round) {
    doc->Content = round % 2 == 0 ? kEdited : kShared;
    doc = Save(*doc);
    ASSERT_TRUE(doc) << "round " << round << ": " << doc.error().Message();
  }
  EXPECT_EQ(spy.Stop(), std::vector<std::string>{});
  EXPECT_EQ(attacker_reads(), std::strerror(EACCES));
  EXPECT_EQ(Lstat(path).st_mode & 07777, 0640u);
  for (const auto& entry : std::filesystem::directory_iterator(shared)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(kTempPrefix)) << entry.path();
  }
}

}  // namespace
}  // namespace tarvo::document
