#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixture.hpp"

namespace tarvo::editor::testing {
namespace {

namespace key = term::key;

constexpr std::string_view kReady = kReadyMessage;
constexpr std::string_view kCopied =
    "Copied · Ctrl+V pastes here; system clipboard depends on terminal support";
constexpr std::string_view kNothing = "Select text with mouse or Shift+arrows first";
constexpr std::string_view kLine = "Line copied";
constexpr std::string_view kPasteHint =
    "Use the terminal's paste shortcut (Ctrl+Shift+V / Cmd+V / right-click paste)";
constexpr std::string_view kMatch = "Match selected · F3 finds next";
constexpr std::string_view kSupported = "Supported: :w :q :wq :q! :x";
constexpr std::string_view kCommandTitle = "Vim command · w / q / wq / q! / x";
constexpr std::string_view kUnsaved = "Unsaved changes · [S] Save  [D] Discard  [Esc] Cancel";
constexpr std::string_view kSaveAs = "Save as · Enter confirms / Esc cancels";

class VimTest : public EditorFixture {};

struct VimCase {
  std::string_view name;
  std::string_view start;  // marked text, state normal
  std::string_view keys;
  std::string_view want;  // marked text
  VimState state;
  std::string_view pending = "";
  std::string_view clipboard = "";
  std::string_view message = kReady;
};

using enum VimState;

const VimCase kCases[] = {
    // motions
    {"h at a line start goes to the previous line end", "ab\n|cd", "h", "ab|\ncd", Normal},
    {"l at a line end goes to the next line start", "ab|\ncd", "l", "ab\n|cd", Normal},
    {"j and k keep the column", "a|bc\nde", "jk", "a|bc\nde", Normal},
    {"j moves down", "a|bc\nde", "j", "abc\nd|e", Normal},
    {"0 is the first column, not the first non-blank", "  a|b", "0", "|  ab", Normal},
    {"$ goes to the line's break", "a|b\ncd", "$", "ab|\ncd", Normal},
    {"G goes past the last character", "a|b\ncd", "G", "ab\ncd|", Normal},
    {"gg goes to position 0", "ab\nc|d", "gg", "|ab\ncd", Normal},
    {"g alone waits for its second key", "ab\nc|d", "g", "ab\nc|d", Normal, "g"},
    {"g then x drops the g", "a|bc", "gx", "a|c", Normal},
    {"arrows move without touching pending", "a|bc", "g<Right><Left>g", "|abc", Normal},
    {"arrows cross line breaks", "ab|\ncd", "<Right>", "ab\n|cd", Normal},
    // deleting
    {"d then x deletes one cluster", "a|bc", "dx", "a|c", Normal},
    {"x deletes a whole cluster", "a|e\u0301b", "x", "a|b", Normal},
    {"x at the end leaves an empty selection", "ab|", "x", "ab[|", Normal},
    {"d Left d deletes the line reached", "ab\n|cd", "d<Left>d", "|cd", Normal, "", "ab\n",
     kCopied},
    {"3dd deletes one line", "a\n|b\nc", "3dd", "a\n|c", Normal, "", "b\n", kCopied},
    {"d3d deletes nothing and waits", "a\n|b\nc", "d3d", "a\n|b\nc", Normal, "d"},
    {"Esc drops a pending d", "a\n|b", "d<Esc>d", "a\n|b", Normal, "d"},
    {"dd on a middle line", "a\nb|b\nc", "dd", "a\n|c", Normal, "", "bb\n", kCopied},
    {"dd on the last line takes the break before it", "a\n|b", "dd", "a|", Normal, "", "\nb",
     kCopied},
    {"dd on the only line", "a|bc", "dd", "|", Normal, "", "abc", kCopied},
    {"dd on an empty last line", "a\n|", "dd", "a|", Normal, "", "\n", kCopied},
    {"dd on an empty text", "|", "dd", "[|", Normal, "", "", kNothing},
    {"u undoes x with the cluster selected", "|abc", "xu", "[a|bc", Normal},
    {"u with no history does nothing", "a|b", "u", "a|b", Normal},
    {"Ctrl+Z undoes and Ctrl+Y redoes", "|abc", "x<C-z><C-y>", "|bc", Normal},
    // copying and pasting
    {"yy then p pastes mid-line", "ab|c\nd", "yyp", "ababc\n|c\nd", Normal, "", "abc\n", kLine},
    {"yy on an empty line copies its break", "a\n|\nb", "yy", "a\n|\nb", Normal, "", "\n", kLine},
    {"yy on the last line has no break", "a\nb|c", "yy", "a\nb|c", Normal, "", "bc", kLine},
    {"yy on an empty text", "|", "yy", "|", Normal, "", "", kLine},
    {"yy keeps the selection", "a[b|c", "yy", "a[b|c", Normal, "", "abc", kLine},
    {"p with an empty clipboard", "a|b", "p", "a|b", Normal, "", "", kPasteHint},
    // keys that are no Vim commands
    {"Enter, Backspace, Tab, Home, PgDn and others do nothing", "a|b\nc",
     "<Enter><BS><Tab><Home><End><PgUp><PgDn><Del><Ins><F5><C-b><C-e>", "a|b\nc", Normal},
    {"other characters do nothing", "a|b", "zZ1 .,%", "a|b", Normal},
    {"Ctrl or Alt characters are no commands and keep pending", "a\n|b", "d<A-x><^d>d", "a|",
     Normal, "", "\nb", kCopied},
    // into insert
    {"i drops the selection", "a[b|c", "i", "ab|c", Insert},
    {"a at a line end enters the next line", "ab|\ncd", "a", "ab\n|cd", Insert},
    {"a at the text end stays", "ab|", "a", "ab|", Insert},
    {"I goes to the first column", "  a|b\nc", "I", "|  ab\nc", Insert},
    {"A goes to the line's break", "a|b\nc", "A", "ab|\nc", Insert},
    {"o opens a line below", "a|b\nc", "o", "ab\n|\nc", Insert},
    {"o on a last line without a break", "a|b", "o", "ab\n|", Insert},
    {"i, typing, Esc keeps the cursor after the typing", "a|b", "ixy<Esc>", "axy|b", Normal},
    {"insert state uses the edit keys", "a|b", "i<Enter><BS>z<Esc>", "az|b", Normal},
    // visual
    {"v anchors at the cursor", "a|bc", "v", "a[|bc", Visual},
    {"visual motions extend", "|abc", "vll", "[ab|c", Visual},
    {"visual arrows extend and shrink", "|abc", "v<Right><Right><Left>", "[a|bc", Visual},
    {"visual backwards", "ab|c", "vhh", "|ab]c", Visual},
    {"visual j", "a|b\ncd", "vj", "a[b\nc|d", Visual},
    {"visual gg and G", "a\nb|c\nd", "vggG", "a\nb[c\nd|", Visual},
    {"visual $", "a|bc\nd", "v$", "a[bc|\nd", Visual},
    {"v again leaves visual", "|abc", "vlv", "a|bc", Normal},
    {"Esc leaves visual", "|abc", "vl<Esc>", "a|bc", Normal},
    {"visual y copies and drops", "|abc", "vlly", "ab|c", Normal, "", "ab", kCopied},
    {"visual d cuts", "|abc", "vld", "|bc", Normal, "", "a", kCopied},
    {"v y without a motion", "a|b", "vy", "a|b", Normal, "", "", kNothing},
    {"v d without a motion", "a|b", "vd", "a[|b", Normal, "", "", kNothing},
    {"visual x deletes and stays visual without anchor", "|abc", "vlx", "|bc", Visual},
    {"a motion after visual x starts a new selection", "|abc", "vlxl", "[b|c", Visual},
    {"visual p replaces and stays visual", "|ab", "yyvlp", "ab|b", Visual, "", "ab", kLine},
    {"visual i drops the selection", "|abc", "vli", "a|bc", Insert},
    {"visual a", "|abc", "vla", "ab|c", Insert},
    {"visual o", "|ab\nc", "vlo", "ab\n|\nc", Insert},
    {"visual dd is no line delete", "|ab\nc", "vldd", "|b\nc", Normal, "d", "a", kCopied},
    // search
    {"/ then n", "|abcb", "/b<Enter>n", "abc[b|", Normal, "", "", kMatch},
};

class VimTableTest : public VimTest, public ::testing::WithParamInterface<VimCase> {};

TEST_P(VimTableTest, KeysGiveTextStateAndMessage) {
  const VimCase& c = GetParam();
  StartMarked(c.start, {80, 24}, EditingMode::Vim);
  Keys(c.keys);
  EXPECT_EQ(Marked(), c.want);
  EXPECT_EQ(editor->Vim, c.state);
  EXPECT_EQ(editor->pending, c.pending);
  EXPECT_EQ(editor->clipboard, c.clipboard);
  EXPECT_EQ(editor->message, c.message);
  EXPECT_FALSE(editor->dialog.has_value());
  EXPECT_FALSE(editor->quitting);
}

INSTANTIATE_TEST_SUITE_P(Keys, VimTableTest, ::testing::ValuesIn(kCases), CaseName<VimCase>);

TEST_F(VimTest, LineCopiesGoToTheSystemClipboard) {
  StartMarked("a\n|b\nc", {80, 24}, EditingMode::Vim);
  Keys("yyjdd");
  EXPECT_EQ(screen->ClipboardWrites(), (std::vector<std::string>{"b\n", "\nc"}));
  StartMarked("|", {80, 24}, EditingMode::Vim);
  Keys("yy");
  EXPECT_EQ(screen->ClipboardWrites(), std::vector<std::string>{""});
}

TEST_F(VimTest, GlobalShortcutsWorkInNormalAndVisual) {
  StartMarked("a|b", {80, 24}, EditingMode::Vim);
  Keys("<C-r>");
  ASSERT_TRUE(editor->dialog.has_value());
  EXPECT_EQ(editor->dialog->title, "Replace all · Find text");
  Keys("<Esc>v<C-s>");  // untitled: save asks for a path
  ASSERT_TRUE(editor->dialog.has_value());
  EXPECT_EQ(editor->dialog->title, kSaveAs);
  EXPECT_EQ(editor->Vim, VimState::Visual);
  Keys("<Esc><F4>");
  EXPECT_EQ(editor->Mode, EditingMode::Edit);
  EXPECT_EQ(editor->Vim, VimState::Visual);  // kept, but not read in edit mode
  Keys("<F4>");
  EXPECT_EQ(editor->Mode, EditingMode::Vim);
  EXPECT_EQ(editor->Vim, VimState::Normal);
  Keys("d<F4>");
  EXPECT_EQ(editor->pending, "");
}

TEST_F(VimTest, ColonOpensTheCommandPrompt) {
  StartMarked("a|b", {80, 24}, EditingMode::Vim);
  Keys("d:");
  ASSERT_TRUE(editor->dialog.has_value());
  EXPECT_EQ(editor->dialog->title, kCommandTitle);
  EXPECT_EQ(editor->dialog->input, "");
  EXPECT_EQ(editor->pending, "");
  Keys("wq<Esc>");  // Esc runs nothing
  EXPECT_FALSE(editor->dialog.has_value());
  EXPECT_FALSE(editor->quitting);
  EXPECT_EQ(editor->message, kReady);
}

// A real file, so that the ":" commands that save can be seen on disk.
class VimCommandTest : public VimTest {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarvo-vim-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = std::filesystem::canonical(pattern).string();
    path_ = dir_ + "/notes.txt";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void Write(std::string_view bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
  std::string Read() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  void StartOnFile(std::string_view bytes) {
    Write(bytes);
    Result<document::Document> doc = document::Open(path_);
    ASSERT_TRUE(doc.has_value());
    StartWith(*doc, {80, 24}, EditingMode::Vim);
  }
  void Command(std::string_view input) {
    Keys(":");
    ASSERT_TRUE(editor->dialog.has_value());
    Type(input);
    Key(key::Enter);
  }

  std::string dir_;
  std::string path_;
};

struct CommandCase {
  std::string_view input;
  bool quits;
  bool saves;
  std::string_view message;  // empty: "Saved · " and the path
};

const CommandCase kCommands[] = {
    {"w", false, true, ""},
    {"wq", true, true, ""},
    {"x", true, true, ""},
    {" wq ", true, true, ""},
    {"\u3000x\u00a0\t", true, true, ""},
    {"q!", true, false, kReady},
    {"", false, false, kSupported},
    {":w", false, false, kSupported},
    {"WQ", false, false, kSupported},
    {"w q", false, false, kSupported},
    {"q !", false, false, kSupported},
    {"wqa", false, false, kSupported},
};

class VimCommandTableTest : public VimCommandTest,
                            public ::testing::WithParamInterface<CommandCase> {};

TEST_P(VimCommandTableTest, TrimsAndRunsTheCommand) {
  const CommandCase& c = GetParam();
  StartOnFile("old\n");
  Keys("x");  // a change, so that a save shows on disk
  Command(c.input);
  EXPECT_FALSE(editor->dialog.has_value());
  EXPECT_EQ(editor->quitting, c.quits);
  EXPECT_EQ(Read(), c.saves ? "ld\n" : "old\n");
  EXPECT_EQ(editor->Buffer.Dirty(), !c.saves);
  if (c.message.empty()) {
    EXPECT_EQ(editor->message, "Saved · " + path_);
  } else {
    EXPECT_EQ(editor->message, c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, VimCommandTableTest, ::testing::ValuesIn(kCommands));

TEST_F(VimCommandTest, QuitAsksOnlyWithUnsavedChanges) {
  StartOnFile("old\n");
  Command("q");
  EXPECT_TRUE(editor->quitting);

  StartOnFile("old\n");
  Keys("x");
  Command("q");
  ASSERT_TRUE(editor->dialog.has_value());
  EXPECT_EQ(editor->dialog->title, kUnsaved);
  EXPECT_FALSE(editor->quitting);
}

TEST_F(VimCommandTest, XSavesAnUnchangedBuffer) {
  StartOnFile("old\n");
  Command("x");
  EXPECT_TRUE(editor->quitting);
  EXPECT_EQ(editor->message, "Saved · " + path_);

  StartOnFile("old\n");
  Write("new\n");  // changed behind the editor's back: a real save must refuse
  Command("x");
  EXPECT_FALSE(editor->quitting);
  EXPECT_TRUE(editor->message.starts_with("Save failed: ")) << editor->message;
  EXPECT_EQ(Read(), "new\n");
}

TEST_F(VimCommandTest, FailedSaveKeepsTheEditorRunning) {
  StartOnFile("old\n");
  Keys("x");
  Write("other\n");
  Command("wq");
  EXPECT_FALSE(editor->quitting);
  EXPECT_EQ(editor->message, "Save failed: " + std::string(document::ErrExternalChange.Message()));
  EXPECT_TRUE(editor->Buffer.Dirty());
  EXPECT_EQ(Read(), "other\n");
}

TEST_F(VimCommandTest, WqOnAnUntitledDocumentGoesThroughSaveAs) {
  Start("", {80, 24}, EditingMode::Vim);
  Keys("ihi<Esc>");
  Command("wq");
  ASSERT_TRUE(editor->dialog.has_value());
  EXPECT_EQ(editor->dialog->title, kSaveAs);
  Key(key::Esc);  // cancelled: still running
  EXPECT_FALSE(editor->quitting);

  Command("wq");
  Type(path_);
  Key(key::Enter);
  EXPECT_TRUE(editor->quitting);
  EXPECT_EQ(Read(), "hi");
}

TEST_F(VimCommandTest, QuitWithoutSavingLeavesTheFile) {
  StartOnFile("old\n");
  Keys("dd");
  Command("q!");
  EXPECT_TRUE(editor->quitting);
  EXPECT_FALSE(editor->dialog.has_value());
  EXPECT_EQ(Read(), "old\n");
}

}  // namespace
}  // namespace tarvo::editor::testing
