/*
 * Exercises the editor's new, open, save, save-as and quit commands against real files. The
 * fixture creates a private temporary directory and makes it both the current directory and HOME,
 * then restores both afterwards, so relative paths and "~/" resolve inside it. Tests drive the
 * editor only through key events. They then check the dialog title and input, the status message,
 * the buffer text and dirty flag, and the bytes on disk read back with ReadFile. The prompt titles
 * are kept as constants so a test can tell which guard or prompt is open from its title alone.
 */
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "document/internal.hpp"
#include "fixture.hpp"

namespace tarvo::editor::testing {
namespace {

namespace key = term::key;
namespace mod = term::mod;

// Title of the guard that asks before New, Open or Quit drops edits; tests compare Title() with it
// to know that this guard, not a prompt, is open.
constexpr std::string_view kUnsaved = "Unsaved changes · [S] Save  [D] Discard  [Esc] Cancel";
constexpr std::string_view kSaveAs = "Save as · Enter confirms / Esc cancels";
constexpr std::string_view kOpenPath = "Open path · Enter confirms / Esc cancels";
constexpr std::string_view kExists = "Destination exists · [Y] Overwrite  [Esc] Cancel";

// Writes the bytes exactly as given and truncates earlier content; binary mode keeps "\r\n" and
// NUL bytes intact. The stream is checked after close so a failed flush is caught too, and the
// ASSERT returns only from this helper.
void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  ASSERT_TRUE(out) << "writing " << path;
}

// Returns nullopt when the file cannot be opened, so a test can compare the result directly with a
// string and a missing file compares unequal.
std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// An editor working on real files in a fresh directory, which is also the
// current directory and HOME for the length of a test.
class FileCommandsTest : public EditorFixture {
 protected:
  // mkdtemp fills in the XXXXXX in place. The path is made canonical, resolving any symlink in it,
  // so that At() yields the same spelling the editor shows in its "Saved · " and "Opened · "
  // messages. HOME is recorded before it is replaced so TearDown can restore or unset it.
  void SetUp() override {
    char pattern[] = "/tmp/tarvo-files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr) << std::strerror(errno);
    dir_ = std::filesystem::canonical(pattern).string();
    old_cwd_ = std::filesystem::current_path().string();
    if (const char* home = std::getenv("HOME")) old_home_ = home;
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    ::setenv("HOME", dir_.c_str(), 1);
  }
  // Undoes SetUp: HOME is restored, or removed if it was unset before, and the old directory is
  // re-entered before the temporary tree goes. The error_code overload keeps a failed removal from
  // throwing out of TearDown.
  void TearDown() override {
    if (old_home_)
      ::setenv("HOME", old_home_->c_str(), 1);
    else
      ::unsetenv("HOME");
    if (!old_cwd_.empty()) {
      EXPECT_EQ(::chdir(old_cwd_.c_str()), 0);
    }
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  // Absolute path of a name inside the test directory, in the form the editor's messages use.
  std::string At(std::string_view name) const { return dir_ + "/" + std::string(name); }

  // Loads the file as start-up does and opens the editor on it.
  void Load(std::string_view name, std::string_view bytes) {
    WriteFile(At(name), bytes);
    // Going through document::Open gives the document whatever Open records about the file on
    // disk, which later saves compare against. A failed ASSERT stops only this helper.
    Result<document::Document> doc = document::Open(At(name));
    ASSERT_TRUE(doc) << doc.error().Message();
    StartWith(std::move(*doc));
  }
  std::string Title() const { return editor->dialog ? editor->dialog->title : "<none>"; }
  std::string Input() const { return editor->dialog ? editor->dialog->input : "<none>"; }
  void Submit(std::string_view input) {
    Type(input);
    Key(key::Enter);
  }
  // F2, then the path typed over the pre-filled one.
  void SaveAs(std::string_view path) {
    // The prompt arrives pre-filled with the caret at the end; Home and then repeated Delete clear
    // it, and the loop also stops if the dialog closes.
    Key(key::F(2));
    ASSERT_EQ(Title(), kSaveAs);
    Key(key::Home);
    while (editor->dialog && !editor->dialog->input.empty()) Key(key::Delete);
    Submit(path);
  }
  bool Dirty() const { return editor->Buffer.Dirty(); }
  // The exact message a save shows when the file changed on disk since it was loaded or last
  // saved.
  std::string ExternalChange() const {
    return "Save failed: " + document::ErrExternalChange.Message();
  }

  std::string dir_;

 private:
  std::string old_cwd_;
  std::optional<std::string> old_home_;
};

// Typing then Backspace leaves the text as loaded but with undo history, and New still asks
// nothing. It resets path, name, text, history and scroll, but keeps the search query, the
// clipboard and the mode that F4 switched to.
TEST_F(FileCommandsTest, NewOnAnUnchangedBufferReplacesItAtOnce) {
  Load("a.txt", "abc");
  Type("x");
  Key(key::Backspace2);  // unchanged again, with history
  ASSERT_FALSE(Dirty());
  editor->query = "q";
  editor->clipboard = "c";
  editor->top = 3;
  Key(key::F(4));
  Ctrl('n');
  EXPECT_FALSE(editor->dialog);
  EXPECT_EQ(editor->message, "New file");
  EXPECT_EQ(editor->Buffer.Doc.Path, "");
  EXPECT_EQ(editor->Buffer.Doc.Name, "Untitled.txt");
  EXPECT_EQ(Text(), "");
  EXPECT_FALSE(editor->Buffer.CanUndo());
  EXPECT_EQ(editor->top, Line(0));
  EXPECT_EQ(editor->query, "q");
  EXPECT_EQ(editor->clipboard, "c");
  EXPECT_EQ(editor->Mode, EditingMode::Vim);
}

// Each row answers the unsaved-changes guard. Esc, n and x cancel and keep "zabc" in the buffer. d
// or D quits with the file left as "abc", and s or S writes "zabc" before quitting. Load rewrites
// a.txt and starts a new editor, so the rows do not affect each other.
TEST_F(FileCommandsTest, QuitWithUnsavedChanges) {
  const struct {
    std::string_view answer;
    bool quits;
    std::string on_disk;
  } cases[] = {
      {"<Esc>", false, "abc"}, {"n", false, "abc"}, {"x", false, "abc"},     {"d", true, "abc"},
      {"<S-D>", true, "abc"},  {"s", true, "zabc"}, {"<S-S>", true, "zabc"},
  };
  for (const auto& c : cases) {
    Load("a.txt", "abc");
    Type("z");
    Ctrl('q');
    ASSERT_EQ(Title(), kUnsaved);
    Key(key::Enter);  // no answer
    // Up is no answer either; the guard must still be open before the row's answer is given.
    Key(key::Up);
    ASSERT_EQ(Title(), kUnsaved);
    Keys(c.answer);
    EXPECT_FALSE(editor->dialog) << c.answer;
    EXPECT_EQ(editor->quitting, c.quits) << c.answer;
    EXPECT_EQ(ReadFile(At("a.txt")), c.on_disk) << c.answer;
    if (!c.quits) {
      EXPECT_EQ(Text(), "zabc");
      EXPECT_TRUE(Dirty());
    }
  }
}

TEST_F(FileCommandsTest, QuitAfterASaveAsksNothing) {
  Load("a.txt", "abc");
  Type("z");
  Ctrl('s');
  // Ctrl-s on an unchanged-on-disk file writes at once and names the full path.
  EXPECT_EQ(editor->message, "Saved · " + At("a.txt"));
  EXPECT_FALSE(Dirty());
  EXPECT_TRUE(Row(0).starts_with("  TARVO  /  a.txt   "));  // no " *"
  Ctrl('q');
  EXPECT_TRUE(editor->quitting);
}

// On an untitled document, s opens an empty save-as prompt. Cancelling that prompt cancels the
// quit and keeps the edit, while confirming a path writes the file and then quits.
TEST_F(FileCommandsTest, QuitAndSaveOnAnUntitledDocumentAsksForAPath) {
  Start("");
  Type("hello");
  Ctrl('q');
  Char(U's');
  EXPECT_EQ(Title(), kSaveAs);
  EXPECT_EQ(Input(), "");
  Key(key::Esc);
  EXPECT_FALSE(editor->quitting);
  EXPECT_TRUE(Dirty());

  Ctrl('q');
  Char(U's');
  Submit("new.txt");
  EXPECT_EQ(ReadFile(At("new.txt")), "hello");
  EXPECT_TRUE(editor->quitting);
}

// The file is overwritten behind the editor's back. The guard's save refuses with the
// external-change message, the quit does not happen, and the other program's bytes stay.
TEST_F(FileCommandsTest, QuitAndSaveWhenTheFileChangedOnDisk) {
  Load("a.txt", "abc");
  Type("z");
  WriteFile(At("a.txt"), "other program");
  Ctrl('q');
  Char(U's');
  EXPECT_EQ(editor->message, ExternalChange());
  EXPECT_FALSE(editor->quitting);
  EXPECT_TRUE(Dirty());
  EXPECT_EQ(ReadFile(At("a.txt")), "other program");
}

// The same guard protects New and Open. d discards without touching a.txt, and s on Open saves
// first and then shows the open prompt with an empty input.
TEST_F(FileCommandsTest, NewAndOpenThroughTheGuard) {
  Load("a.txt", "abc");
  WriteFile(At("b.txt"), "bee");
  Type("z");
  Ctrl('n');
  Char(U'x');  // no answer: nothing happens
  EXPECT_EQ(Text(), "zabc");
  Ctrl('n');
  Char(U'd');
  EXPECT_EQ(editor->message, "New file");
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(ReadFile(At("a.txt")), "abc");

  // Load replaces the editor, so this half starts again from a fresh dirty buffer.
  Load("a.txt", "abc");
  Type("z");
  Ctrl('o');
  Char(U's');
  // Saved first; the open prompt follows with the save's message still shown.
  EXPECT_EQ(Title(), kOpenPath);
  EXPECT_EQ(Input(), "");
  EXPECT_EQ(editor->message, "Saved · " + At("a.txt"));
  EXPECT_EQ(ReadFile(At("a.txt")), "zabc");
  Submit("b.txt");
  EXPECT_EQ(Text(), "bee");
  EXPECT_EQ(editor->message, "Opened · " + At("b.txt"));
}

// Both ways the save can stop, cancelling the save-as prompt or naming a destination that cannot
// be opened, leave New unrun and the typed text in place. In the second case the message is
// neither "New file" nor a "Save failed: " one.
TEST_F(FileCommandsTest, GuardedCommandDoesNotRunWhenTheSaveDoesNot) {
  Start("");
  Type("x");
  Ctrl('n');
  Char(U's');
  Key(key::Esc);  // the save-as prompt
  EXPECT_EQ(Text(), "x");
  // Cancelling the prompt leaves the status message untouched.
  EXPECT_EQ(editor->message, kReadyMessage);

  Ctrl('n');
  Char(U's');
  Submit("missing-dir/x.txt");  // Open of the destination fails
  EXPECT_EQ(Text(), "x");
  EXPECT_NE(editor->message, "New file");
  EXPECT_FALSE(editor->message.starts_with("Save failed: "));
}

// Opening a path that does not exist succeeds with an empty buffer bound to it and resets the
// scroll. Nothing is created on disk until the first save writes the typed text.
TEST_F(FileCommandsTest, OpenAMissingFileGivesAnEmptyBufferAndTheFirstSaveCreatesIt) {
  Load("a.txt", "abc");
  editor->top = 5;
  editor->left = 2;
  Ctrl('o');
  Submit("new.txt");
  EXPECT_EQ(editor->message, "Opened · " + At("new.txt"));
  EXPECT_EQ(editor->Buffer.Doc.Path, At("new.txt"));
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(editor->top, Line(0));
  EXPECT_EQ(editor->left, Column(0));
  EXPECT_FALSE(std::filesystem::exists(At("new.txt")));
  Type("fresh");
  Ctrl('s');
  EXPECT_EQ(ReadFile(At("new.txt")), "fresh");
  EXPECT_EQ(editor->message, "Saved · " + At("new.txt"));
}

// "~/" expands to HOME, which SetUp points at the test directory. The rest of the input, including
// leading and trailing spaces, is used exactly as typed.
TEST_F(FileCommandsTest, OpenExpandsTheHomeDirectoryAndTakesThePathAsTyped) {
  Start("");
  WriteFile(At("home.txt"), "from home");
  Ctrl('o');
  Submit("~/home.txt");
  EXPECT_EQ(Text(), "from home");
  EXPECT_EQ(editor->message, "Opened · " + At("home.txt"));

  WriteFile(At(" spaced.txt "), "spaced");
  Ctrl('o');
  Submit(" spaced.txt ");  // nothing trimmed
  EXPECT_EQ(Text(), "spaced");
  EXPECT_EQ(editor->message, "Opened · " + At(" spaced.txt "));
}

// A directory, a file holding a NUL byte and an empty path each fail to load. The d answer only
// skips saving: the buffer is replaced only when the open succeeds, so "!kept" remains and the
// message is Open's own error.
TEST_F(FileCommandsTest, OpenFailuresShowTheLoadingErrorUnchanged) {
  ASSERT_EQ(::mkdir(At("sub").c_str(), 0755), 0);
  WriteFile(At("nul.txt"), std::string("a\0b", 3));
  for (std::string path : {"sub", "nul.txt", ""}) {
    Start("kept");
    Type("!");
    Ctrl('o');
    Char(U'd');
    Submit(path);
    // The current directory is the test directory, so this relative Open fails the same way the
    // editor's attempt did.
    const Result<document::Document> expected = document::Open(path);
    ASSERT_FALSE(expected) << path;
    EXPECT_EQ(editor->message, expected.error().Message()) << path;
    EXPECT_EQ(Text(), "!kept") << path;
    EXPECT_FALSE(editor->dialog) << path;
  }
}

// The caret index equals the byte length of the pre-filled path, so it sits at its end.
TEST_F(FileCommandsTest, SaveAsPromptIsPrefilledWithThePath) {
  Load("a.txt", "abc");
  Key(key::F(2));
  EXPECT_EQ(Title(), kSaveAs);
  EXPECT_EQ(Input(), At("a.txt"));
  EXPECT_EQ(editor->dialog->at, static_cast<int64_t>(At("a.txt").size()));
}

// Absolute, relative, dot-dot and symlink spellings of a.txt all count as the loaded file, so
// save-as writes straight through without an overwrite question and the link stays a link. The
// typed first character makes each round's content differ; for "./sub/../a.txt" the file becomes
// ".abc".
TEST_F(FileCommandsTest, SaveAsToTheSameFileIsAnOrdinarySave) {
  ASSERT_EQ(::symlink("a.txt", At("link.txt").c_str()), 0);
  for (std::string typed : {At("a.txt"), std::string("a.txt"), std::string("./sub/../a.txt"),
                            std::string("link.txt")}) {
    // sub must exist for the "./sub/../a.txt" spelling to resolve.
    std::filesystem::create_directories(At("sub"));
    Load("a.txt", "abc");
    Type(typed.substr(0, 1));
    SaveAs(typed);
    EXPECT_FALSE(editor->dialog) << typed;
    EXPECT_EQ(editor->message, "Saved · " + At("a.txt")) << typed;
    EXPECT_EQ(ReadFile(At("a.txt")), typed.substr(0, 1) + "abc") << typed;
    EXPECT_TRUE(std::filesystem::is_symlink(At("link.txt")));
  }
}

// Save-as onto the buffer's own file is checked against the file as loaded. F2 then Enter accepts
// the pre-filled path, and a change on disk gives the external-change error rather than an
// overwrite question.
TEST_F(FileCommandsTest, SaveAsToTheSameFileComparesAgainstTheBuffersRevision) {
  Load("a.txt", "abc");
  Type("z");
  WriteFile(At("a.txt"), "changed");
  Key(key::F(2));
  Key(key::Enter);
  EXPECT_FALSE(editor->dialog);  // no overwrite question for its own file
  EXPECT_EQ(editor->message, ExternalChange());
  EXPECT_EQ(ReadFile(At("a.txt")), "changed");
  EXPECT_TRUE(Dirty());
}

TEST_F(FileCommandsTest, SaveAsOntoAnExistingFile) {
  Load("a.txt", "abc");
  WriteFile(At("b.txt"), "bee");
  Type("z");
  SaveAs("b.txt");
  EXPECT_EQ(Title(), kExists);
  Char(U'Y', mod::Shift);
  EXPECT_FALSE(editor->dialog);
  EXPECT_EQ(ReadFile(At("b.txt")), "zabc");
  EXPECT_EQ(ReadFile(At("a.txt")), "abc");
  EXPECT_EQ(editor->message, "Saved · " + At("b.txt"));
  EXPECT_EQ(editor->Buffer.Doc.Path, At("b.txt"));
  EXPECT_TRUE(Row(0).starts_with("  TARVO  /  b.txt   "));

  Type("y");  // later saves go to the new file
  Ctrl('s');
  EXPECT_EQ(ReadFile(At("b.txt")), "zyabc");
  EXPECT_EQ(ReadFile(At("a.txt")), "abc");
}

// Esc and other keys such as n or o cancel the overwrite question. Nothing is written, no message
// is set, and the buffer stays dirty and bound to a.txt.
TEST_F(FileCommandsTest, SaveAsOntoAnExistingFileCancelled) {
  for (std::string_view answer : {"<Esc>", "n", "o"}) {
    Load("a.txt", "abc");
    WriteFile(At("b.txt"), "bee");
    Type("z");
    SaveAs("b.txt");
    ASSERT_EQ(Title(), kExists);
    Keys(answer);
    EXPECT_FALSE(editor->dialog) << answer;
    EXPECT_EQ(ReadFile(At("b.txt")), "bee");
    EXPECT_EQ(editor->message, kReadyMessage);
    EXPECT_EQ(editor->Buffer.Doc.Path, At("a.txt"));
    EXPECT_TRUE(Dirty());
  }
}

// The destination is checked again when the answer arrives. b.txt changed between the question and
// y, so the save fails with the external-change message and the document keeps its old path.
TEST_F(FileCommandsTest, SaveAsOntoAFileChangedBeforeTheAnswer) {
  Load("a.txt", "abc");
  WriteFile(At("b.txt"), "bee");
  SaveAs("b.txt");
  WriteFile(At("b.txt"), "bee, changed meanwhile");
  Char(U'y');
  EXPECT_EQ(editor->message, ExternalChange());
  EXPECT_EQ(ReadFile(At("b.txt")), "bee, changed meanwhile");
  EXPECT_EQ(editor->Buffer.Doc.Path, At("a.txt"));
}

// A directory, files the loader rejects, an empty path and a path in a missing directory are
// refused with the error document::Open gives for them. No overwrite question is asked, and
// neither the destination nor a.txt is touched.
TEST_F(FileCommandsTest, SaveAsOntoWhatCannotBeLoaded) {
  ASSERT_EQ(::mkdir(At("sub").c_str(), 0755), 0);
  WriteFile(At("nul.txt"), std::string("a\0b", 3));
  WriteFile(At("latin1.txt"), "caf\xe9");
  for (std::string typed : {"sub", "nul.txt", "latin1.txt", "", "no-such-dir/x.txt"}) {
    Load("a.txt", "abc");
    Type("z");
    SaveAs(typed);
    const Result<document::Document> expected = document::Open(typed);
    ASSERT_FALSE(expected) << typed;
    EXPECT_EQ(editor->message, expected.error().Message()) << typed;
    EXPECT_FALSE(editor->dialog) << typed;
    EXPECT_TRUE(Dirty()) << typed;
    EXPECT_EQ(ReadFile(At("a.txt")), "abc") << typed;
  }
  // The refused destinations keep their bytes, and the directory is still a directory.
  EXPECT_EQ(ReadFile(At("nul.txt")), std::string("a\0b", 3));
  EXPECT_EQ(ReadFile(At("latin1.txt")), "caf\xe9");
  EXPECT_TRUE(std::filesystem::is_directory(At("sub")));
}

// Save-as writes with the encoding and line ending the buffer was loaded with, here a BOM and
// CRLF. This holds both for a new name and over an LF file, and the document keeps those settings
// afterwards.
TEST_F(FileCommandsTest, SaveAsKeepsTheEncodingAndLineEndsOfTheBuffer) {
  const std::string bom = "\xEF\xBB\xBF";
  Load("crlf.txt", bom + "one\r\ntwo\r\n");
  WriteFile(At("lf.txt"), "plain\n");
  Type("0");
  SaveAs("fresh.txt");  // no question for a new file
  EXPECT_FALSE(editor->dialog);
  EXPECT_EQ(ReadFile(At("fresh.txt")), bom + "0one\r\ntwo\r\n");
  EXPECT_TRUE(Row(0).starts_with("  TARVO  /  fresh.txt   "));

  SaveAs("lf.txt");
  Char(U'y');
  EXPECT_EQ(ReadFile(At("lf.txt")), bom + "0one\r\ntwo\r\n");
  EXPECT_EQ(editor->Buffer.Doc.Encoding, "UTF-8 BOM");
  EXPECT_EQ(editor->Buffer.Doc.EOL, "CRLF");
}

// Deleting a.txt before Ctrl-s makes the save fail. The buffer stays dirty, and the file is not
// recreated.
TEST_F(FileCommandsTest, SaveFailureKeepsTheBufferDirty) {
  Load("a.txt", "abc");
  Type("z");
  std::filesystem::remove(At("a.txt"));
  Ctrl('s');
  EXPECT_TRUE(editor->message.starts_with("Save failed: ")) << editor->message;
  EXPECT_TRUE(Dirty());
  EXPECT_FALSE(std::filesystem::exists(At("a.txt")));
}

// The new text is on disk, but what the name holds right after cannot be
// read: the save says Saved, with why, the buffer is clean, and the next
// save compares with the bytes written rather than failing as a clash.
TEST_F(FileCommandsTest, ASaveThatCannotBeReadBackIsStillSaved) {
  Load("a.txt", "abc");
  Type("z");
  // The hook runs at the Replaced step, after the new bytes are in place. It moves them to "kept"
  // and leaves a directory at a.txt, so the read-back fails.
  document::setSaveHook(document::SaveStep::Replaced, [&] {
    std::filesystem::rename(At("a.txt"), At("kept"));
    std::filesystem::create_directory(At("a.txt"));
  });
  Ctrl('s');
  // The hook is cleared straight after, so the next save runs without it.
  document::setSaveHook(document::SaveStep::Replaced, nullptr);
  // After "not read back: " the message carries the loading error for the directory now at that
  // name.
  EXPECT_EQ(editor->message, "Saved · " + At("a.txt") + " · not read back: 仅支持普通文本文件");
  EXPECT_FALSE(Dirty());
  // kept holds "zabc". Moving it back restores exactly the bytes written, so the next save finds
  // no clash and writes "zyabc".
  std::filesystem::remove(At("a.txt"));
  std::filesystem::rename(At("kept"), At("a.txt"));
  Type("y");
  Ctrl('s');
  EXPECT_EQ(editor->message, "Saved · " + At("a.txt"));
  EXPECT_EQ(ReadFile(At("a.txt")), "zyabc");
}

}  // namespace
}  // namespace tarvo::editor::testing
