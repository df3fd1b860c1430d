/*
 * Checks how unsaved text is rescued to a side file. WriteRescue picks a free name beside the
 * document, or in HOME when that place takes no file, writes the bytes a save would write with
 * mode 0600, and returns the path or an error. CrashRescue keeps a buffer ready, so the plain
 * function RescueOnCrash can write it and report on standard error; its Settled and Changing calls
 * set what the crash path sees. The RunOn tests drive the whole loop with simulated screens that
 * end by signal, by end of input or by a thrown fault, and check the notice or error it returns.
 * Each test gets its own document directory and HOME from the fixture.
 */
#include "app/rescue.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/run.hpp"
#include "document/document.hpp"
#include "document/fs_fixture.hpp"
#include "term/frame/sim_screen.hpp"

namespace tarvo::app::testing {
namespace {

using document::testing::ChildOptions;
using document::testing::IsRoot;
using document::testing::Lstat;
using document::testing::ReadFile;
using document::testing::RunInChild;
using document::testing::TempDir;
using document::testing::WriteFile;
using text::Buffer;

// Every success report starts with this text and then the rescue path. On standard error a newline
// follows; in a run's notice nothing does.
constexpr std::string_view kWritten = "tarvo: unsaved changes written to ";

// A fresh document directory and a separate HOME, both removed afterwards.
class RescueTest : public ::testing::Test {
 protected:
  // HOME is pointed at home_, so rescues of untitled text and fallbacks land in a directory the
  // test removes. The old value is kept so TearDown can put it back, and the umask is pinned at
  // 022 so modes don't depend on the caller's.
  void SetUp() override {
    if (const char* home = std::getenv("HOME")) old_home_ = home;
    ::setenv("HOME", home_.path().c_str(), 1);
    old_umask_ = ::umask(022);
  }
  // Undoes SetUp: the umask first, then HOME, which is unset when it had no value before.
  void TearDown() override {
    ::umask(old_umask_);
    if (old_home_) {
      ::setenv("HOME", old_home_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

  // A buffer on name in the document directory, loaded from bytes on disk,
  // whose text is then replaced by text (so it is dirty).
  Buffer Loaded(std::string_view name, std::string_view bytes, std::string_view text) {
    // The file is written first, so Open takes its line-break style and mark from these bytes, and
    // the rescue must reproduce them.
    WriteFile(dir_ / name, bytes);
    Result<document::Document> doc = document::Open(dir_ / name);
    // A failed open is reported but not fatal here; the fallback below still gives the helper a
    // buffer to return.
    EXPECT_TRUE(doc) << doc.error().Message();
    Buffer buffer(doc ? std::move(*doc) : document::New(""));
    buffer.SettleRevision();
    // With the anchor at 0 and the cursor at the end, the whole text is selected, so Replace swaps
    // all of it rather than inserting.
    buffer.Anchor = 0;
    buffer.Cursor = buffer.Length();
    EXPECT_TRUE(buffer.Replace(text));
    return buffer;
  }

  // dir_ and home_ are built with the fixture, so both directories exist before SetUp runs.
  TempDir dir_;
  TempDir home_;
  std::optional<std::string> old_home_;
  mode_t old_umask_ = 022;
};

// The rescue holds what a save would have written: checked against Save
// itself on a copy of the same file.
TEST_F(RescueTest, WritesTheBytesASaveWouldWrite) {
  const std::string bom = "\xEF\xBB\xBF";
  // on_disk sets the style Open finds, text is what the user typed, and expected is the rescue's
  // bytes.
  struct Case {
    std::string on_disk;
    std::string text;
    std::string expected;
  } cases[] = {
      {"old\n", "new\nlines\n", "new\nlines\n"},
      // The buffer joins CR LF as it takes text, so "\r\r\n" leaves one CR.
      {"old\r\nx\r\n", "a\nb\r\r\nc\rd", "a\r\nb\r\r\nc\rd"},
      {bom + "old\n", "中文\n", bom + "中文\n"},
      {bom + "o\r\nld\r\n", "x\n\ny", bom + "x\r\n\r\ny"},
      {"old", "", ""},
  };
  // Each case gets its own document name, so an earlier case's rescue never pushes a later one
  // onto a numbered name.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.on_disk);
    const std::string name = "doc" + std::to_string(n++) + ".txt";
    const Buffer buffer = Loaded(name, c.on_disk, c.text);

    Result<std::string> path = WriteRescue(buffer);
    ASSERT_TRUE(path) << path.error().Message();
    // While the directory is writable, the rescue sits beside the document as its name plus
    // .tarvo-rescue; doc1.txt gives doc1.txt.tarvo-rescue. The last case shows that empty text
    // still produces a file, of zero bytes.
    EXPECT_EQ(*path, dir_ / (name + ".tarvo-rescue"));
    EXPECT_EQ(ReadFile(*path), c.expected);
    EXPECT_EQ(ReadFile(dir_ / name), c.on_disk) << "the document itself is never touched";

    // The real file is saved over only after the rescue is checked, from a copy with the same
    // text, so both outputs come from one state and must match.
    document::Document copy = buffer.Doc;
    copy.Content = buffer.Text();
    ASSERT_TRUE(document::Save(copy));
    EXPECT_EQ(ReadFile(dir_ / name), c.expected) << "a save writes other bytes";
  }
}

TEST_F(RescueTest, TakesTheNextFreeNameAndReplacesNothing) {
  // The base name is taken by a regular file and .1 by a symlink to victim, so the first free name
  // is .2. A symlink counts as taken and is never written through.
  WriteFile(dir_ / "notes.txt.tarvo-rescue", "earlier rescue");
  WriteFile(dir_ / "victim", "not to be written through a link");
  ASSERT_EQ(::symlink((dir_ / "victim").c_str(), (dir_ / "notes.txt.tarvo-rescue.1").c_str()), 0);
  const Buffer buffer = Loaded("notes.txt", "disk\n", "unsaved\n");

  Result<std::string> first = WriteRescue(buffer);
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(*first, dir_ / "notes.txt.tarvo-rescue.2");
  // A second rescue of the same buffer does not reuse .2 but goes on to .3, so no rescue replaces
  // an earlier one.
  Result<std::string> second = WriteRescue(buffer);
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_EQ(*second, dir_ / "notes.txt.tarvo-rescue.3");

  EXPECT_EQ(ReadFile(*first), "unsaved\n");
  EXPECT_EQ(ReadFile(*second), "unsaved\n");
  EXPECT_EQ(ReadFile(dir_ / "notes.txt.tarvo-rescue"), "earlier rescue");
  EXPECT_EQ(ReadFile(dir_ / "victim"), "not to be written through a link");
  // lstat rather than stat, so the check sees that the link itself is still in place.
  EXPECT_TRUE(S_ISLNK(Lstat(dir_ / "notes.txt.tarvo-rescue.1").st_mode));
  EXPECT_EQ(ReadFile(dir_ / "notes.txt"), "disk\n");
}

TEST_F(RescueTest, IsReadableByTheOwnerOnlyWhateverTheUmask) {
  // Under 0000 a plain create would leave group and other bits set, and under 0277 it would lose
  // the owner's write bit; the rescue must come out 0600 under each mask.
  for (mode_t mask : {0000, 0022, 0277}) {
    SCOPED_TRACE(mask);
    // A fresh directory on each pass, so every mask writes the base name rather than a numbered
    // one.
    TempDir dir;
    WriteFile(dir / "doc.txt", "x\n", 0644);
    Result<document::Document> doc = document::Open(dir / "doc.txt");
    ASSERT_TRUE(doc);
    Buffer buffer(*doc);
    ASSERT_TRUE(buffer.Replace("y"));
    ::umask(mask);
    Result<std::string> path = WriteRescue(buffer);
    ::umask(022);
    ASSERT_TRUE(path) << path.error().Message();
    EXPECT_EQ(Lstat(*path).st_mode & 07777, 0600u);
    // The file must also belong to the effective user that wrote it.
    EXPECT_EQ(Lstat(*path).st_uid, ::geteuid());
  }
}

TEST_F(RescueTest, UntitledGoesToTheHomeDirectory) {
  // A document from New("") has no directory, so HOME is its only place, under the name
  // Untitled.txt.
  Buffer buffer(document::New(""));
  ASSERT_TRUE(buffer.Replace("never saved\n"));
  Result<std::string> path = WriteRescue(buffer);
  ASSERT_TRUE(path) << path.error().Message();
  EXPECT_EQ(*path, home_ / "Untitled.txt.tarvo-rescue");
  EXPECT_EQ(ReadFile(*path), "never saved\n");
}

TEST_F(RescueTest, ADirectoryThatTakesNoFileFallsBackToHome) {
  {
    SCOPED_TRACE("directory gone");
    TempDir gone;
    WriteFile(gone / "gone.txt", "old\n");
    Result<document::Document> doc = document::Open(gone / "gone.txt");
    ASSERT_TRUE(doc);
    Buffer buffer(*doc);
    // Nothing is selected and the cursor is at 0, so Replace inserts before the loaded text and
    // the rescue holds "kept old\n".
    ASSERT_TRUE(buffer.Replace("kept "));
    // The directory is removed after loading, so the place beside the document takes no file and
    // the rescue falls back to HOME.
    std::filesystem::remove_all(gone.path());
    Result<std::string> path = WriteRescue(buffer);
    ASSERT_TRUE(path) << path.error().Message();
    EXPECT_EQ(*path, home_ / "gone.txt.tarvo-rescue");
    EXPECT_EQ(ReadFile(*path), "kept old\n");
  }
  {
    SCOPED_TRACE("directory not writable");
    const Buffer buffer = Loaded("locked.txt", "old\n", "new\n");
    // dir_ becomes read-only and home_ open to every user, so a user other than the owner can
    // write only to HOME.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0555), 0);
    ASSERT_EQ(::chmod(home_.path().c_str(), 0777), 0);
    // Root writes anywhere; the refusal needs an ordinary user.
    const std::string result = RunInChild(
        [&] {
          Result<std::string> path = WriteRescue(buffer);
          return path ? *path : "error: " + path.error().Message();
        },
        ChildOptions{.as_nobody = IsRoot()});
    EXPECT_EQ(result, home_ / "locked.txt.tarvo-rescue");
    EXPECT_EQ(ReadFile(home_ / "locked.txt.tarvo-rescue"), "new\n");
    ::chmod(dir_.path().c_str(), 0755);
  }
}

TEST_F(RescueTest, NowhereToWriteIsAnErrorNotASilentLoss) {
  Buffer buffer(document::New(""));
  ASSERT_TRUE(buffer.Replace("text"));
  ::setenv("HOME", (home_ / "missing").c_str(), 1);
  // An untitled buffer has only HOME to go to. With HOME naming a missing directory the call
  // fails, and its error carries the system's text for a missing path.
  Result<std::string> path = WriteRescue(buffer);
  ASSERT_FALSE(path);
  EXPECT_NE(path.error().Message().find("No such file or directory"), std::string::npos)
      << path.error().Message();
  ::unsetenv("HOME");
  // With HOME unset there is still no place, and the call still returns an error.
  EXPECT_FALSE(WriteRescue(buffer));
}

TEST_F(RescueTest, ALongNameIsCutToFitAtACharacterBoundary) {
  // 246 bytes: with ".tarvo-rescue" and room for ".999" it must lose some,
  // and the cut falls inside the second 中.
  const std::string name = std::string(230, 'n') + "中文中文.txt";
  const Buffer buffer = Loaded(name, "a\n", "b\n");
  Result<std::string> path = WriteRescue(buffer);
  ASSERT_TRUE(path) << path.error().Message();
  // With a 255-byte name limit, 255 − 13 − 4 leaves 238 bytes for the stem. That stem ends two
  // bytes into the second 中, which takes bytes 236 to 238, so the cut backs off to 236 bytes. The
  // partial character and .txt are both dropped.
  EXPECT_EQ(*path, dir_ / (std::string(230, 'n') + "中文.tarvo-rescue"));
  EXPECT_EQ(ReadFile(*path), "b\n");
}

// What a call wrote to standard error.
template <class F>
std::string StderrOf(F&& f) {
  TempDir dir;
  const std::string path = dir / "stderr";
  // A file, unlike a pipe, takes any amount of output while nothing reads it.
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // The original fd 2 is duplicated first so it can be put back after f. The file's own descriptor
  // is closed once fd 2 holds a copy of it.
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(file, STDERR_FILENO);
  ::close(file);
  f();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  // A file that can't be read gives an empty string, the same as nothing written.
  return ReadFile(path).value_or("");
}

// The crash rescue is called here as a plain function; the end-to-end tests
// crash the real program.
TEST_F(RescueTest, TheCrashRescueWritesWhatWriteRescueWrites) {
  const std::string bom = "\xEF\xBB\xBF";
  std::string long_text;  // many chunks, line breaks across their edges
  // 20000 lines of ASCII and three-byte characters run past many chunks, so the crash path must
  // write every chunk and convert breaks that cross chunk edges.
  for (int i = 0; i < 20000; ++i) long_text += "line " + std::to_string(i) + " 中文\n";
  struct Case {
    std::string on_disk;
    std::string text;
  } cases[] = {
      {"old\n", "new\nlines\n"},
      {"old\r\nx\r\n", "a\nb\r\r\nc\rd\n\n"},
      {bom + "old\n", "中文\n"},
      {bom + "o\r\nld\r\n", "x\n\ny"},
      {"old", ""},
      {"old\r\n", long_text},
      {bom + "old\n", long_text},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.on_disk);
    const std::string name = "doc" + std::to_string(n++) + ".txt";
    const Buffer buffer = Loaded(name, c.on_disk, c.text);

    // Constructing CrashRescue readies the buffer. RescueOnCrash takes no arguments and writes
    // whatever is readied.
    CrashRescue crash(buffer);
    ::umask(0277);
    // The 0277 umask is in force only while the crash rescue runs, and the mode check below still
    // expects 0600.
    const std::string said = StderrOf(RescueOnCrash);
    ::umask(022);
    const std::string path = dir_ / (name + ".tarvo-rescue");
    EXPECT_EQ(said, std::string(kWritten) + path + "\n");
    EXPECT_EQ(Lstat(path).st_mode & 07777, 0600u);
    // A normal rescue made after the crash one finds the base name taken and goes to .1. Equal
    // contents show that both paths write the same bytes.
    Result<std::string> again = WriteRescue(buffer);
    ASSERT_TRUE(again) << again.error().Message();
    EXPECT_EQ(*again, path + ".1");
    EXPECT_EQ(ReadFile(path), ReadFile(*again));
    EXPECT_EQ(ReadFile(dir_ / name), c.on_disk);
  }
}

TEST_F(RescueTest, TheCrashRescueFollowsTheDocumentAndItsState) {
  // This is the same layout as the free-name test: the base name and .1 are taken, so the crash
  // rescue must also land on .2.
  WriteFile(dir_ / "notes.txt.tarvo-rescue", "earlier rescue");
  WriteFile(dir_ / "victim", "not to be written through a link");
  ASSERT_EQ(::symlink((dir_ / "victim").c_str(), (dir_ / "notes.txt.tarvo-rescue.1").c_str()), 0);
  Buffer buffer = Loaded("notes.txt", "disk\n", "unsaved\n");
  {
    CrashRescue crash(buffer);
    EXPECT_EQ(StderrOf(RescueOnCrash),
              std::string(kWritten) + (dir_ / "notes.txt.tarvo-rescue.2") + "\n");
    EXPECT_EQ(ReadFile(dir_ / "notes.txt.tarvo-rescue.2"), "unsaved\n");
    EXPECT_EQ(ReadFile(dir_ / "victim"), "not to be written through a link");

    // Saved elsewhere: the next crash goes beside the new path, in its labels.
    TempDir elsewhere;
    Result<document::Document> opened = document::Open(elsewhere / "moved.txt");
    ASSERT_TRUE(opened) << opened.error().Message();
    document::Document moved = std::move(*opened);
    moved.EOL = "CRLF";
    moved.Content = "unsaved\n";
    // MarkSaved moves the buffer onto the new document with CRLF ends. Settled then passes that
    // state to the crash rescue, and with the text saved there is nothing to write.
    buffer.MarkSaved(moved);
    crash.Settled();
    EXPECT_EQ(StderrOf(RescueOnCrash), "") << "saved text needs no rescue";
    crash.Changing();  // an event under way may be changing it
    EXPECT_EQ(StderrOf(RescueOnCrash),
              std::string(kWritten) + (elsewhere / "moved.txt.tarvo-rescue") + "\n");
    // The rescue follows the new document: it goes beside moved.txt and uses its CR LF breaks, so
    // the typed "unsaved\n" comes out as "unsaved\r\n".
    EXPECT_EQ(ReadFile(elsewhere / "moved.txt.tarvo-rescue"), "unsaved\r\n");
    crash.Settled();
    EXPECT_EQ(StderrOf(RescueOnCrash), "");

    // Untitled, and then no home: nowhere to go, and it says so.
    buffer = Buffer(document::New(""));
    // The buffer is replaced wholesale, and after Settled the crash rescue sees an untitled
    // document, whose place is HOME.
    ASSERT_TRUE(buffer.Replace("never saved\n"));
    crash.Settled();
    EXPECT_EQ(StderrOf(RescueOnCrash),
              std::string(kWritten) + (home_ / "Untitled.txt.tarvo-rescue") + "\n");
    EXPECT_EQ(ReadFile(home_ / "Untitled.txt.tarvo-rescue"), "never saved\n");
    ::setenv("HOME", (home_ / "missing").c_str(), 1);
    crash.Settled();  // the places are worked out when the document changes
    // HOME changed after the places were worked out, so this rescue still goes to the old home,
    // finds the base name taken and uses .1.
    EXPECT_EQ(StderrOf(RescueOnCrash),
              std::string(kWritten) + (home_ / "Untitled.txt.tarvo-rescue.1") + "\n");
    // This document arrives after HOME moved, so its places are worked out afresh. None takes the
    // file, and the failure line is printed instead of a path.
    buffer = Buffer(document::New(""));
    ASSERT_TRUE(buffer.Replace("text"));
    buffer.Doc.Name = "other.txt";
    crash.Settled();
    EXPECT_EQ(StderrOf(RescueOnCrash), "tarvo: unsaved changes could not be written\n");
  }
  // CrashRescue has gone out of scope here, so the crash call must write nothing at all.
  EXPECT_EQ(StderrOf(RescueOnCrash), "") << "nothing is kept ready once the run is over";
}

// A screen whose input ended by a signal, which notes whether the rescue
// file was already there when the terminal was given back.
class SignalledScreen : public term::SimScreen {
 public:
  SignalledScreen(int signal, std::string watched)
      : signal_(signal), watched_(std::move(watched)) {}
  int EndSignal() const override { return signal_; }
  // Checks for the rescue file just before the terminal is given back, then finishes as usual, so
  // a test can tell that the rescue came first.
  void Fini() override {
    struct stat st;
    // lstat on an empty path fails, so a screen watching "" always records false.
    rescue_before_fini = ::lstat(watched_.c_str(), &st) == 0;
    term::SimScreen::Fini();
  }
  bool rescue_before_fini = false;

 private:
  int signal_;
  std::string watched_;
};

TEST_F(RescueTest, RunRescuesWhenASignalOrTheEndOfInputEndsItOnlyWhenDirty) {
  struct Case {
    int signal;  // 0: input ended without one
    bool dirty;
    bool quits;  // Ctrl+Q, then discards the changes
    bool rescued;
  } cases[] = {
      {SIGHUP, true, false, true},   {SIGTERM, true, false, true},  {0, true, false, true},
      {SIGINT, true, false, true},   {SIGQUIT, true, false, true},  {SIGUSR1, true, false, true},
      {SIGRTMIN, true, false, true}, {SIGHUP, false, false, false}, {SIGTERM, false, false, false},
      {SIGINT, false, false, false}, {0, false, false, false},      {0, true, true, false},
  };
  // Dirty cases type "new " at the start of the text and must be rescued for each listed signal
  // and for plain end of input. Clean runs, and a quit that discards the changes, leave no rescue
  // file.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.signal) + (c.dirty ? " dirty" : " clean") +
                 (c.quits ? " quits" : ""));
    TempDir dir;
    WriteFile(dir / "doc.txt", "one\r\ntwo\r\n");
    Result<document::Document> doc = document::Open(dir / "doc.txt");
    ASSERT_TRUE(doc);
    const std::string rescue = dir / "doc.txt.tarvo-rescue";
    SignalledScreen screen(c.signal, rescue);
    if (c.dirty) screen.QueueText(U"new ");
    if (c.quits) {
      screen.QueueKey(term::key::Ctrl('q'));
      screen.QueueText(U"d");
    }

    Result<RunEnd> end = RunOn(screen, *doc, editor::EditingMode::Edit, true);
    ASSERT_TRUE(end) << end.error().Message();
    EXPECT_TRUE(screen.Finalised());
    // The document on disk never changes, because neither a signal nor end of input saves.
    EXPECT_EQ(ReadFile(dir / "doc.txt"), "one\r\ntwo\r\n");
    if (c.rescued) {
      // The notice is the report without the newline. The rescue keeps the file's CR LF breaks:
      // "new " typed before "one" gives "new one\r\ntwo\r\n".
      EXPECT_EQ(end->notice, std::string(kWritten) + rescue);
      // rescue_before_fini shows that the file already existed when Fini ran, so the rescue was
      // written before the terminal was given back.
      EXPECT_TRUE(screen.rescue_before_fini);
      EXPECT_EQ(ReadFile(rescue), "new one\r\ntwo\r\n");
    } else {
      EXPECT_EQ(end->notice, "");
      EXPECT_FALSE(ReadFile(rescue).has_value());
    }
  }
}

TEST_F(RescueTest, RunSaysWhenTheRescueFailed) {
  ::setenv("HOME", (home_ / "missing").c_str(), 1);
  SignalledScreen screen(SIGHUP, "");
  screen.QueueText(U"lost?");
  // An untitled document with HOME missing has nowhere to go, yet RunOn still succeeds and puts
  // the failure in its notice.
  Result<RunEnd> end = RunOn(screen, document::New(""), editor::EditingMode::Edit, false);
  ASSERT_TRUE(end) << end.error().Message();
  EXPECT_TRUE(end->notice.starts_with("tarvo: unsaved changes could not be written: "))
      << end->notice;
}

// A screen that fails once its queued input is used up, as a bug of ours
// or an exhausted allocator would.
class FailingScreen : public term::SimScreen {
 public:
  explicit FailingScreen(bool out_of_memory) : out_of_memory_(out_of_memory) {}
  // Throws only once the queue is empty, so the loop first takes the typed text and then ends on
  // bad_alloc or runtime_error.
  std::optional<term::Event> PollEvent() override {
    if (!HasPendingEvent()) {
      if (out_of_memory_) throw std::bad_alloc();
      throw std::runtime_error("a fault of ours");
    }
    return term::SimScreen::PollEvent();
  }

 private:
  bool out_of_memory_;
};

TEST_F(RescueTest, AFaultEndingTheLoopStillRescuesDirtyText) {
  for (const bool out_of_memory : {false, true}) {
    SCOPED_TRACE(out_of_memory ? "out of memory" : "a fault");
    // Each pass rewrites the document and removes its rescue at the end, so both passes rescue to
    // the base name.
    WriteFile(dir_ / "doc.txt", "text\n");
    Result<document::Document> doc = document::Open(dir_ / "doc.txt");
    ASSERT_TRUE(doc);
    FailingScreen screen(out_of_memory);
    screen.QueueText(U"more ");
    Result<RunEnd> end = RunOn(screen, *doc, editor::EditingMode::Edit, true);
    ASSERT_FALSE(end);
    const std::string rescue = dir_ / "doc.txt.tarvo-rescue";
    // The exception becomes an error result whose message names the fault and then the rescue
    // path; for bad_alloc the fault reads "out of memory".
    EXPECT_EQ(end.error().Message(), std::string("tarvo: ") +
                                         (out_of_memory ? "out of memory" : "a fault of ours") +
                                         "; unsaved changes written to " + rescue);
    EXPECT_EQ(ReadFile(rescue), "more text\n");
    EXPECT_TRUE(screen.Finalised());
    ::unlink(rescue.c_str());
  }
}

}  // namespace
}  // namespace tarvo::app::testing
