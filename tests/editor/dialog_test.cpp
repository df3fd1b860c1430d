#include <optional>
#include <string>
#include <vector>

#include "editor/styles.hpp"
#include "fixture.hpp"

namespace tarvo::editor::testing {
namespace {

namespace key = term::key;
namespace mod = term::mod;

std::string Repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Opens dialogs directly and records what their continuations receive.
class DialogTest : public EditorFixture {
 protected:
  void OpenPrompt(std::string initial = "") {
    submitted.reset();
    editor->prompt("Title · hint", std::move(initial),
                   [this](std::string input) { submitted = std::move(input); });
  }
  void OpenChoice() {
    chosen.clear();
    editor->confirm("Pick · [Y] Yes  [Esc] Cancel", [this](char32_t c) { chosen.push_back(c); });
  }
  std::string Input() const { return editor->dialog ? editor->dialog->input : "<closed>"; }
  int64_t At() const { return editor->dialog ? editor->dialog->at : -1; }
  std::string Line(int y) { return TrimRight(Row(y)); }

  std::optional<std::string> submitted;
  std::u32string chosen;
};

TEST_F(DialogTest, PromptOpensWithTheCursorAfterItsInitialText) {
  Start("");
  OpenPrompt("héllo");
  EXPECT_EQ(At(), 5);
  Type("!");
  EXPECT_EQ(Input(), "héllo!");
  EXPECT_FALSE(editor->dialog->choose);
}

TEST_F(DialogTest, PromptEditingKeys) {
  // Each row from the one before; the prompt opens on "abc" with the cursor at its end.
  const struct {
    std::string_view keys;
    std::string_view input;  // marked: the input and its cursor
  } steps[] = {
      {"<Right>", "abc|"},  // at the end: stays
      {"<Del>", "abc|"},    // at the end: nothing
      {"<Left>", "ab|c"},  {"<Del>", "ab|"},  {"<Home>", "|ab"},
      {"<Left>", "|ab"},  // at 0: stays
      {"<BS>", "|ab"},    // at 0: nothing
      {"x", "x|ab"},       {"<End>", "xab|"}, {"<C-a>", "|xab"},
      {"<C-e>", "|xab"},                      // only End goes to the end
      {"<^e>", "|xab"},                       // the same, reported as a letter with Ctrl
      {"<Right>", "x|ab"}, {"<C-h>", "|ab"},  // the Ctrl+H code of Backspace
      {"<S-X>", "X|ab"},   {"<A-y>", "X|ab"}, {"<^y>", "X|ab"},
      {"<Tab>", "X|ab"},   {"<Up>", "X|ab"},  {"<Down>", "X|ab"},
      {"<PgDn>", "X|ab"},  {"<Ins>", "X|ab"}, {"<F1>", "X|ab"},
      {"<C-s>", "X|ab"},   {"<C-z>", "X|ab"}, {"<C-q>", "X|ab"},
      {"<C-j>", "X|ab"},
  };
  Start("");
  OpenPrompt("abc");
  for (const auto& step : steps) {
    Keys(step.keys);
    ASSERT_TRUE(editor->dialog) << step.keys << " closed the prompt";
    EXPECT_EQ(tarvo::testing::Markup(Input(), At(), -1), step.input) << step.keys;
  }
  EXPECT_FALSE(submitted);
  EXPECT_FALSE(editor->help);
  EXPECT_FALSE(editor->quitting);
  EXPECT_EQ(Text(), "");
}

TEST_F(DialogTest, EditingStepsOverCodePointsNotClusters) {
  Start("");
  OpenPrompt("e\u0301x");  // e, combining acute, x
  Key(key::Left);
  Key(key::Backspace2);
  EXPECT_EQ(Input(), "ex");
  EXPECT_EQ(At(), 1);
  Type("世");
  Key(key::Left);
  Key(key::Delete);
  EXPECT_EQ(Input(), "ex");
  EXPECT_EQ(At(), 1);
}

TEST_F(DialogTest, EnterSubmitsTheInputUntrimmedAfterClosing) {
  Start("");
  bool open_during_submit = true;
  editor->prompt("Title", "", [&](std::string input) {
    open_during_submit = editor->dialog.has_value();
    submitted = std::move(input);
  });
  Type("  a b  ");
  Key(key::Enter);
  EXPECT_EQ(submitted, "  a b  ");
  EXPECT_FALSE(open_during_submit);
  EXPECT_FALSE(editor->dialog);
}

TEST_F(DialogTest, ContinuationMayOpenTheNextDialogWhichIsDrawnAtOnce) {
  Start("", {80, 24});
  editor->prompt("First", "",
                 [this](std::string) { editor->prompt("Second", "pre", [](std::string) {}); });
  Key(key::Enter);
  ASSERT_TRUE(editor->dialog);
  EXPECT_EQ(Line(10), "  Second");
  EXPECT_EQ(Line(12), "  > pre");
}

TEST_F(DialogTest, EscClosesWithoutRunningTheContinuationOrSettingAMessage) {
  Start("");
  editor->message = "before";
  OpenPrompt();
  Type("typed");
  Key(key::Esc);
  EXPECT_FALSE(editor->dialog);
  EXPECT_FALSE(submitted);
  EXPECT_EQ(editor->message, "before");

  OpenChoice();
  Key(key::Esc);
  EXPECT_FALSE(editor->dialog);
  EXPECT_TRUE(chosen.empty());
  EXPECT_EQ(editor->message, "before");
}

TEST_F(DialogTest, OpeningADialogDropsTheOpenOne) {
  Start("");
  OpenPrompt("first");
  OpenChoice();
  Char(U'y');
  EXPECT_EQ(chosen, U"y");
  EXPECT_FALSE(submitted);
  EXPECT_FALSE(editor->dialog);
}

TEST_F(DialogTest, ChoiceIgnoresNonCharacterKeysAndTakesAnyCharacter) {
  Start("");
  OpenChoice();
  for (uint16_t code : {key::Enter, key::Up, key::Left, key::Backspace2, key::Tab, key::F(2),
                        key::Ctrl('y'), key::Ctrl('s')}) {
    Key(code);
    ASSERT_TRUE(editor->dialog) << "key " << code;
  }
  Char(U'y', mod::Ctrl);  // Ctrl+Y reported as a letter is still a Ctrl combination
  ASSERT_TRUE(editor->dialog);
  EXPECT_TRUE(chosen.empty());

  const struct {
    char32_t c;
    uint8_t mods;
  } answers[] = {{U'Y', mod::Shift}, {U'y', mod::Alt}, {U'n', 0}, {U'q', 0}, {U'é', 0}};
  for (const auto& answer : answers) {
    OpenChoice();
    bool open_during_choose = true;
    editor->confirm("Pick", [&](char32_t c) {
      open_during_choose = editor->dialog.has_value();
      chosen.push_back(c);
    });
    Char(answer.c, answer.mods);
    EXPECT_EQ(chosen, std::u32string(1, answer.c));
    EXPECT_FALSE(open_during_choose);
    EXPECT_FALSE(editor->dialog);
  }
}

TEST_F(DialogTest, InputLimitIs16384Bytes) {
  Start("");
  // ASCII: one byte short takes one more and refuses the next.
  OpenPrompt(std::string(16383, 'a'));
  editor->message = "before";
  Type("b");
  EXPECT_EQ(Input().size(), 16384u);
  EXPECT_EQ(editor->message, "before");
  Type("c");
  EXPECT_EQ(Input(), std::string(16383, 'a') + "b");
  EXPECT_EQ(At(), 16384);
  EXPECT_EQ(editor->message, "Input too long");
  ASSERT_TRUE(editor->dialog);  // editing goes on
  Key(key::Backspace2);
  EXPECT_EQ(Input().size(), 16383u);

  // A two-byte character one byte short of the limit is refused whole.
  OpenPrompt(std::string(16383, 'a'));
  Key(key::Home);
  editor->message.clear();
  Type("é");
  EXPECT_EQ(Input(), std::string(16383, 'a'));
  EXPECT_EQ(At(), 0);
  EXPECT_EQ(editor->message, "Input too long");

  // Two bytes short it fits exactly, wherever the cursor is.
  OpenPrompt(std::string(16382, 'a'));
  Key(key::Home);
  editor->message.clear();
  Type("é");
  EXPECT_EQ(Input(), "é" + std::string(16382, 'a'));
  EXPECT_EQ(At(), 1);
  EXPECT_EQ(editor->message, "");
}

TEST_F(DialogTest, LimitAppliesToPasteAndClipboardAsAWhole) {
  Start("");
  OpenPrompt(std::string(16380, 'a'));
  Paste("bbbbb");  // 16385 bytes: refused whole
  EXPECT_EQ(Input(), std::string(16380, 'a'));
  EXPECT_EQ(editor->message, "Input too long");
  editor->clipboard = "xxxx";  // 16384 bytes: accepted
  Key(key::Ctrl('v'));
  EXPECT_EQ(Input(), std::string(16380, 'a') + "xxxx");
  EXPECT_EQ(At(), 16384);
}

TEST_F(DialogTest, CtrlVInsertsTheInternalClipboardOnOneLine) {
  Start("");
  OpenPrompt("<>");
  Key(key::Left);
  Key(key::Ctrl('v'));  // empty clipboard: nothing
  EXPECT_EQ(Input(), "<>");
  EXPECT_EQ(At(), 1);
  editor->clipboard = "a\nb\rc";
  Key(key::Ctrl('v'));
  EXPECT_EQ(Input(), "<a b\rc>");
  EXPECT_EQ(At(), 6);
  Char(U'v', mod::Ctrl);  // the letter form behaves the same
  EXPECT_EQ(Input(), "<a b\rca b\rc>");
}

TEST_F(DialogTest, BracketedPasteGoesToThePromptAsOneLineAndNeverAnswersAChoice) {
  Start("text");
  OpenPrompt("[]");
  Key(key::Left);
  Paste("one\r\ntwo\rthree");
  EXPECT_EQ(Input(), "[one two three]");
  EXPECT_EQ(At(), 14);
  EXPECT_EQ(Text(), "text");

  OpenChoice();
  Paste("y\nd");
  ASSERT_TRUE(editor->dialog);
  EXPECT_TRUE(chosen.empty());
  EXPECT_EQ(Text(), "text");
}

// Paste and Ctrl+V replace only the line break, so a TAB reaches the input;
// the cursor stands right of what is drawn before it.
TEST_F(DialogTest, TabFromPasteOrClipboardIsOneCellForTheCursorToo) {
  for (const bool pasted : {true, false}) {
    SCOPED_TRACE(pasted ? "bracketed paste" : "Ctrl+V");
    Start("", {80, 24});
    OpenPrompt();
    if (pasted) {
      Paste("a\tb");
    } else {
      editor->clipboard = "a\tb";
      Key(key::Ctrl('v'));
    }
    EXPECT_EQ(Input(), "a\tb");
    EXPECT_EQ(Line(12), "  > a·b");
    EXPECT_EQ(screen->CursorPos(), std::make_optional(std::make_pair(7, 12)));
  }
}

// What the input starts with is measured from the input's own start, and
// drawn that way: a combining mark there is not joined to the marker's
// blank, where the cursor would count a cell the drawing does not have.
TEST_F(DialogTest, AMarkAtTheStartOfTheInputHasItsOwnCell) {
  for (const char* input : {"\u0301x", "\u200Dx"}) {
    SCOPED_TRACE(input);
    Start("", {80, 24});
    OpenPrompt(input);
    editor->Draw();
    EXPECT_EQ(screen->CellAt(3, 12).main, U' ');
    EXPECT_TRUE(screen->CellAt(3, 12).combining.empty());
    EXPECT_EQ(screen->CellAt(5, 12).main, U'x');
    EXPECT_EQ(screen->CursorPos(), std::make_optional(std::make_pair(6, 12)));
  }
}

TEST_F(DialogTest, InputStaysValidTextWithoutNul) {
  Start("");
  OpenPrompt("ok");
  Paste(std::string("a\0b", 3));
  Char(U'\0');
  Char(0xD800);    // a lone surrogate is no character
  Char(0x110000);  // nor is anything past U+10FFFF
  EXPECT_EQ(Input(), "ok");
  EXPECT_EQ(At(), 2);
}

TEST_F(DialogTest, BandLayoutAndStyles) {
  Start("", {80, 24});  // M = 12
  OpenPrompt();
  editor->Draw();
  for (int y = 10; y <= 14; ++y) {
    EXPECT_EQ(screen->StyleAt(79, y), styleBar) << y;
    EXPECT_EQ(screen->StyleAt(0, y), styleBar) << y;
  }
  EXPECT_NE(screen->StyleAt(79, 9), styleBar);
  EXPECT_NE(screen->StyleAt(79, 15), styleBar);
  EXPECT_EQ(TrimRight(screen->RowText(10)), "  Title · hint");
  EXPECT_EQ(screen->StyleAt(2, 10), styleAccent);
  EXPECT_EQ(TrimRight(screen->RowText(11)), "");
  EXPECT_EQ(TrimRight(screen->RowText(12)), "  >");
  EXPECT_EQ(screen->StyleAt(2, 12), styleNormal);
  EXPECT_EQ(screen->StyleAt(3, 12), styleNormal);
  EXPECT_EQ(screen->StyleAt(4, 12), styleBar);  // unwritten cells keep the band
  EXPECT_EQ(TrimRight(screen->RowText(13)), "");
  EXPECT_EQ(TrimRight(screen->RowText(14)), "  Esc cancels");
  EXPECT_EQ(screen->StyleAt(2, 14), styleMuted);
  EXPECT_EQ(screen->CursorPos(), std::make_optional(std::make_pair(4, 12)));

  OpenChoice();
  editor->Draw();
  EXPECT_EQ(TrimRight(screen->RowText(10)), "  Pick · [Y] Yes  [Esc] Cancel");
  EXPECT_EQ(TrimRight(screen->RowText(12)), "");
  EXPECT_EQ(TrimRight(screen->RowText(14)), "  Esc cancels");
  EXPECT_EQ(screen->CursorPos(), std::nullopt);
}

TEST_F(DialogTest, InputScrollsByCodePoints) {
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += static_cast<char>('0' + i % 10);
  const struct {
    std::string input;
    int left_presses;
    std::string shown;  // after "> "
    int cursor;
  } cases[] = {
      // 100 characters at 80 columns: shown from the 65th, cursor at 40.
      {hundred, 0, hundred.substr(64), 40},
      // While the cursor is at most 36 code points in, nothing scrolls.
      {hundred, 64, hundred.substr(0, 76), 40},
      {hundred, 63, hundred.substr(1, 76), 40},
      {"abc", 1, "abc", 6},
      // Wide characters: the 36 before the cursor take 72 columns.
      {Repeat("世", 40), 0, Repeat("世", 36), 76},
      // A TAB in the input is drawn as the one-cell stand-in, and the cursor
      // counts it as drawn.
      {std::string(40, '\t'), 0, Repeat("·", 36), 40},
      {"a\tb", 0, "a·b", 7},
      {"a\tb", 1, "a·b", 6},
  };
  for (const auto& c : cases) {
    Start("", {80, 24});
    OpenPrompt(c.input);
    for (int k = 0; k < c.left_presses; ++k) Key(key::Left);
    EXPECT_EQ(Line(12), "  > " + c.shown) << c.input;
    EXPECT_EQ(screen->CursorPos(), std::make_optional(std::make_pair(c.cursor, 12))) << c.input;
  }
}

TEST_F(DialogTest, SmallScreenShowsOnlyTheTitleAndKeysStillReachTheDialog) {
  Start("", {44, 30});
  OpenPrompt();
  editor->Draw();
  EXPECT_EQ(TrimRight(screen->RowText(4)), "Title · hint");
  EXPECT_EQ(screen->StyleAt(0, 4), styleAccent);
  EXPECT_EQ(TrimRight(screen->RowText(15)), "");
  Type("x");
  Key(key::Enter);
  EXPECT_EQ(submitted, "x");
}

const char* const kHelp[21] = {
    "TARVO · Mouse-first editing",
    "",
    "Drag: select   Wheel: scroll   Shift+arrows: select",
    "Ctrl+N / O / S    New / Open / Save",
    "F2                Save as",
    "Ctrl+C / X / V    Copy / Cut / Paste (internal clipboard)",
    "Ctrl+A / Z / Y    Select all / Undo / Redo",
    "Ctrl+F / F3       Find / Find next",
    "Ctrl+R / G        Replace all / Go to line",
    "Tab / Shift+Tab   Indent / Unindent",
    "Ctrl+Q            Quit (prompts for unsaved changes)",
    "F4                Switch Edit / basic Vim",
    "",
    "Vim: i a I A o, Esc, hjkl, 0 $, gg G, v, x, dd, yy, p, u",
    "Vim: / n, :w :q :wq :q! :x",
    "",
    "System paste: terminal Ctrl+Shift+V / Cmd+V / paste menu",
    "System copy requires OSC 52 support; Ctrl+V always works here.",
    "UTF-8 files up to 8 MiB. Basic Vim, not full Vim compatibility.",
    "",
    "Any key or click returns to editor",
};

TEST_F(DialogTest, HelpShowsAllTwentyOneLinesOnATallScreen) {
  Start("some text\nmore", {80, 26});
  editor->help = true;
  editor->Draw();
  EXPECT_EQ(TrimRight(screen->RowText(0)), "  TARVO  /  Untitled.txt");  // kept
  EXPECT_EQ(TrimRight(screen->RowText(2)), "");                          // rule cleared
  EXPECT_EQ(screen->StyleAt(1, 2), styleNormal);
  for (int i = 0; i < 21; ++i) {
    const std::string expected = kHelp[i][0] ? std::string("  ") + kHelp[i] : "";
    EXPECT_EQ(TrimRight(screen->RowText(3 + i)), expected) << "line " << i;
    EXPECT_EQ(screen->StyleAt(0, 3 + i), styleNormal) << "line " << i;
    if (kHelp[i][0]) {
      EXPECT_EQ(screen->StyleAt(2, 3 + i), styleMuted) << "line " << i;
    }
  }
  EXPECT_EQ(TrimRight(screen->RowText(24)).substr(0, 5), " EDIT");
  EXPECT_EQ(screen->CursorPos(), std::nullopt);
}

TEST_F(DialogTest, HelpOnTwentyRowsShowsLinesZeroToFourteen) {
  Start("", {80, 20});
  editor->help = true;
  editor->Draw();
  for (int i = 0; i <= 14; ++i) {
    const std::string expected = kHelp[i][0] ? std::string("  ") + kHelp[i] : "";
    EXPECT_EQ(TrimRight(screen->RowText(3 + i)), expected) << "line " << i;
  }
  EXPECT_EQ(TrimRight(screen->RowText(18)).substr(0, 5), " EDIT");  // status row stays
}

TEST_F(DialogTest, DialogIsDrawnOverTheHelpOverlay) {
  Start("", {80, 26});
  editor->help = true;
  OpenPrompt("typed");
  editor->Draw();
  EXPECT_EQ(TrimRight(screen->RowText(11)), "  Title · hint");
  EXPECT_EQ(TrimRight(screen->RowText(13)), "  > typed");
  EXPECT_EQ(screen->CursorPos(), std::make_optional(std::make_pair(9, 13)));
}

}  // namespace
}  // namespace tarvo::editor::testing
