#include <bit>
#include <random>
#include <string>

#include "editor/layout.hpp"
#include "editor/styles.hpp"
#include "fixture.hpp"
#include "term/frame/printable.hpp"
#include "unicode/ascii.hpp"

namespace tarvo::editor::testing {
namespace {

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class DrawTest : public EditorFixture {
 protected:
  std::string Line(int y) { return TrimRight(Row(y)); }
  term::Style StyleAt(int x, int y) { return screen->StyleAt(x, y); }
};

TEST_F(DrawTest, FirstFrameAt80x24) {
  Start("hello\nworld");
  editor->Draw();
  EXPECT_EQ(TrimRight(screen->RowText(0)), "  TARVO  /  Untitled.txt");
  EXPECT_EQ(StyleAt(0, 0), styleBar);
  EXPECT_EQ(StyleAt(79, 0), styleBar);
  EXPECT_EQ(StyleAt(2, 0), styleAccent);

  EXPECT_EQ(TrimRight(screen->RowText(1)),
            "  Open ^O   Save ^S   Save as F2   Find ^F   Mode F4   Help F1   Quit ^Q");
  EXPECT_EQ(StyleAt(1, 1), styleMuted);

  const std::string rule = screen->RowText(2);
  EXPECT_EQ(screen->CellAt(0, 2).main, U' ');
  EXPECT_EQ(screen->CellAt(1, 2).main, U'─');
  EXPECT_EQ(screen->CellAt(78, 2).main, U'─');
  EXPECT_EQ(screen->CellAt(79, 2).main, U' ');

  EXPECT_EQ(TrimRight(screen->RowText(3)), "    1 │hello");
  EXPECT_EQ(StyleAt(0, 3), styleAccent);  // the cursor's line
  EXPECT_EQ(StyleAt(7, 3), styleNormal);
  EXPECT_EQ(TrimRight(screen->RowText(4)), "    2 │world");
  EXPECT_EQ(StyleAt(4, 4), styleMuted);
  EXPECT_EQ(TrimRight(screen->RowText(5)), "  ~");
  EXPECT_EQ(StyleAt(2, 5), styleMuted);
  EXPECT_EQ(TrimRight(screen->RowText(21)), "  ~");

  EXPECT_EQ(TrimRight(screen->RowText(22)), " EDIT   1:1   UTF-8 / LF");
  EXPECT_EQ(StyleAt(0, 22), styleBar);
  EXPECT_EQ(StyleAt(1, 22), styleAccent);
  EXPECT_EQ(TrimRight(screen->RowText(23)), " Ready · F1 help · Mouse drag selects text");
  EXPECT_EQ(StyleAt(1, 23), styleMuted);

  EXPECT_EQ(screen->CursorPos(), std::make_optional(std::make_pair(7, 3)));
}

TEST_F(DrawTest, ToolbarButtonsFollowTheWidth) {
  const struct {
    int width;
    size_t buttons;
  } cases[] = {{45, 4}, {52, 4}, {53, 5}, {62, 5}, {63, 6}, {72, 6}, {73, 7}, {200, 7}};
  for (const auto& c : cases) {
    Start("", {c.width, 10});
    editor->Draw();
    EXPECT_EQ(editor->buttons.size(), c.buttons) << c.width;
  }
  Start("", {80, 24});
  editor->Draw();
  const struct {
    int x, w;
    const char* action;
  } expected[] = {{1, 9, "open"},  {11, 9, "save"}, {21, 12, "saveas"}, {34, 9, "find"},
                  {44, 9, "mode"}, {54, 9, "help"}, {64, 9, "quit"}};
  ASSERT_EQ(editor->buttons.size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(editor->buttons[i].x, expected[i].x);
    EXPECT_EQ(editor->buttons[i].y, 1);
    EXPECT_EQ(editor->buttons[i].w, expected[i].w);
    EXPECT_EQ(editor->buttons[i].action, expected[i].action);
  }
}

TEST_F(DrawTest, TooSmallFrame) {
  for (term::Size size : {term::Size{44, 30}, term::Size{80, 9}}) {
    Start("text", size);
    editor->buttons.push_back(Button{1, 1, 9, "open"});
    editor->Draw();
    EXPECT_EQ(TrimRight(screen->RowText(0)), "Enlarge terminal to at least 45 x 10");
    EXPECT_EQ(screen->StyleAt(0, 0), styleAccent);
    EXPECT_EQ(TrimRight(screen->RowText(2)), "Ctrl+Q quits (unsaved changes protected)");
    EXPECT_EQ(screen->StyleAt(0, 2), styleMuted);
    EXPECT_EQ(TrimRight(screen->RowText(1)), "");
    EXPECT_TRUE(editor->buttons.empty());
    EXPECT_FALSE(screen->CursorPos().has_value());
  }
  Start("text", {44, 30});
  editor->dialog =
      Dialog{"Unsaved changes · [S] Save  [D] Discard  [Esc] Cancel", "", 0, {}, [](char32_t) {}};
  // Cut at the right edge of the 44 columns.
  const std::u32string title = U"Unsaved changes · [S] Save  [D] Discard  [Esc] Cancel";
  EXPECT_EQ(TrimRight(Row(4)), TrimRight(unicode::EncodeUtf8(title.substr(0, 44))));
}

TEST_F(DrawTest, SmallestFullFrameHasFiveTextRows) {
  Start("a\nb\nc\nd\ne\nf\ng", {45, 10});
  editor->Draw();
  EXPECT_EQ(TrimRight(screen->RowText(7)), "    5 │e");
  EXPECT_EQ(TrimRight(screen->RowText(8)), " EDIT   1:1   UTF-8 / LF");
}

TEST_F(DrawTest, TitleMarksDirtyBufferAndIsCutAtTheEdge) {
  Start("abc");
  Char(U'x');
  EXPECT_EQ(TrimRight(Row(0)), "  TARVO  /  Untitled.txt *");
  Ctrl('z');
  EXPECT_EQ(TrimRight(Row(0)), "  TARVO  /  Untitled.txt");

  document::Document doc = document::New("/tmp/" + std::string(60, 'n'));
  StartWith(doc, {45, 10});
  Char(U'x');
  const std::string title = Row(0);
  EXPECT_EQ(title.find('*'), std::string::npos);
  EXPECT_EQ(TrimRight(title).size(), 45u);
}

TEST_F(DrawTest, TextLayout) {
  const struct {
    const char* name;
    std::string content;
    int left;
    std::string row;
  } cases[] = {
      {"tab at column 1 covers three columns", "a\tb", 0, "    1 │a   b"},
      {"wide characters take two cells", "中文x", 0, "    1 │中文x"},
      {"combining mark joins its base", "e\u0301z", 0, "    1 │e\u0301z"},
      {"escape shows as a dot",
       "a\x1b"
       "b",
       0, "    1 │a·b"},
      {"carriage return shows as a dot", "a\rb", 0, "    1 │a·b"},
      {"wide char crossing the left edge is left out", "中b", 1, "    1 │ b"},
  };
  for (const auto& c : cases) {
    Start(c.content);
    editor->left = c.left;
    EXPECT_EQ(TrimRight(Row(3)), c.row) << c.name;
  }
}

// Format controls that would reorder or hide text on the terminal show as
// the stand-in, one column each, wherever text is drawn.
TEST_F(DrawTest, BidiAndInvisibleFormatControlsShowAsDots) {
  const std::string hostile = "a\u202Eb\u2066c\u200Fd\u061Ce\u2069";
  document::Document doc = document::New("/tmp/x\u202Etxt.exe");
  doc.Content = hostile;
  StartWith(std::move(doc));
  EXPECT_EQ(TrimRight(Row(3)), "    1 │a·b·c·d·e·");
  EXPECT_NE(Row(0).find("x·txt.exe"), std::string::npos) << Row(0);
  Key(term::key::End);
  editor->Draw();
  EXPECT_EQ(screen->CursorPos(), std::make_optional(std::make_pair(7 + 10, 3)));

  editor->prompt("Go \u202Eto", hostile, [](std::string) {});
  const std::string band = Row(10) + Row(12);
  EXPECT_NE(band.find("Go ·to"), std::string::npos) << band;
  EXPECT_NE(band.find("> a·b·c·d·e·"), std::string::npos) << band;
}

// A cluster of characters that terminals draw as nothing would leave the
// rest of the row a cell off: it shows as the stand-in. Beside something
// visible (an emoji's joiners, selectors, tags) they stay in its cell, whole.
TEST_F(DrawTest, InvisibleCharactersShowAsDotsAndEmojiStayWhole) {
  const struct {
    const char* name;
    std::string line;
    std::string row;
    int end_column;  // of the cursor after End
  } cases[] = {
      {"zero width space", "a\u200Bb", "a·b", 3},
      {"line and paragraph separators", "a\u2028b\u2029", "a·b·", 4},
      {"byte order mark inside the text", "a\uFEFFb", "a·b", 3},
      {"soft hyphen", "a\u00ADb", "a·b", 3},
      {"word joiner and invisible operators", "a\u2060\u2062b", "a··b", 4},
      {"interlinear annotation", "\uFFF9a\uFFFBb", "·a·b", 4},
      {"tag with nothing to sit on", "\U000E0041b", "·b", 2},
      {"Hangul fillers", "\u3164a\uFFA0b\u115F\u1160c", "·a·b·c", 6},
      {"ZWJ family", "\U0001F468\u200D\U0001F469\u200D\U0001F467b",
       "\U0001F468\u200D\U0001F469\u200D\U0001F467b", 3},
      {"flag with tags", "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007Fb",
       "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007Fb", 3},
      {"emoji and selector", "\u2764\uFE0Fb", "\u2764\uFE0Fb", 3},
      {"keycap", "1\uFE0F\u20E3b", "1\uFE0F\u20E3b", 2},
      // Hidden beside something visible: one stand-in per run, after it.
      {"tags after a letter", "a\U000E0041\U000E0042b", "a·b", 3},
      {"tags after a wide letter", "\u4E2D\U000E0041b", "\u4E2D·b", 4},
      {"two runs around a mark", "a\U000E0041\u0301\U000E0042b", "a\u0301··b", 4},
      {"grapheme joiner and a tag, one run", "a\u034F\U000E0041b", "a·b", 3},
      {"tags with a cancel tag after a letter", "a\U000E0067\U000E007Fb", "a·b", 3},
      {"a flag's tags without the cancel tag", "\U0001F3F4\U000E0067\U000E0062b", "\U0001F3F4·b",
       4},
      {"a whole flag, then tags", "\U0001F3F4\U000E0067\U000E007F\u034Fb",
       "\U0001F3F4\U000E0067\U000E007F·b", 4},
      {"selector, then a flag's tags", "\U0001F3F4\uFE0F\U000E0067\U000E007Fb",
       "\U0001F3F4\uFE0F\U000E0067\U000E007Fb", 3},
      // Kept as they are: joiners and selectors that scripts use.
      {"Persian non-joiner", "\u0645\u06CC\u200C\u062Eb", "\u0645\u06CC\u200C\u062Eb", 4},
      {"Devanagari joiner", "\u0915\u094D\u200D\u0937b", "\u0915\u094D\u200D\u0937b", 3},
      {"ideographic variation", "\u845B\U000E0100b", "\u845B\U000E0100b", 3},
      {"Mongolian free variation", "\u1820\u180Bb", "\u1820\u180Bb", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.line);
    EXPECT_EQ(TrimRight(Row(3)), "    1 │" + c.row);
    Key(term::key::End);
    editor->Draw();
    EXPECT_EQ(screen->CursorPos(), std::make_optional(std::make_pair(7 + c.end_column, 3)));
    EXPECT_EQ(editor->Buffer.Text(), c.line) << "the text is never changed";
  }
}

// A file name need not be UTF-8: its stray bytes, an 8-bit CSI among them,
// show as \xHH in the title, in messages and in a prompt that starts with
// the path, never raw.
TEST_F(DrawTest, BytesThatAreNoUtf8ShowAsEscapes) {
  StartWith(
      document::New("/tmp/a\x9b"
                    "2Jb\xf0"));
  EXPECT_NE(Row(0).find("TARVO  /  a\\x9b2Jb\\xf0"), std::string::npos) << Row(0);
  editor->message = "Saved · /tmp/\xff\xc3";
  EXPECT_EQ(TrimRight(Row(23)), " Saved · /tmp/\\xff\\xc3");
  Key(term::key::F(2));
  const std::string band = Row(10) + Row(12);
  EXPECT_NE(band.find("> /tmp/a\\x9b2Jb\\xf0"), std::string::npos) << band;
  // Edited as the text it shows.
  for (int i = 0; i < 4; ++i) Key(term::key::Backspace);
  EXPECT_EQ(editor->dialog->input, "/tmp/a\\x9b2Jb");
}

// put takes printable ASCII a byte at a time; the byte before anything else
// must still join a mark that follows it.
TEST_F(DrawTest, PutDrawsClustersFromAnyColumn) {
  const struct {
    int x;
    std::string text;
    std::string row;
  } cases[] = {
      {0, "abc", "abc"},
      {0, "ae\u0301b", "ae\u0301b"},
      {0, "e\u0301", "e\u0301"},
      {0,
       "a\x1b"
       "b",
       "a·b"},
      {0, "ab中c", "ab中c"},
      {-2, "abcd", "cd"},
      {-1, "中ab", " ab"},
      {77, "abcd", std::string(77, ' ') + "abc"},
      {78, "a中", std::string(78, ' ') + "a"},
  };
  Start("");
  for (const auto& c : cases) {
    editor->Draw();
    editor->fill(5, styleNormal);
    editor->put(c.x, 5, c.text, styleNormal);
    screen->Show();
    EXPECT_EQ(TrimRight(screen->RowText(5)), c.row) << c.x << " " << c.text;
  }
}

// Rows a frame keeps from the one before show what drawing them afresh
// would, whatever the keys did in between: edits before, on and after the
// rows, line breaks, selections, scrolling both ways, undo, resizes, help and
// dialogs over the rows.
TEST_F(DrawTest, KeptRowsShowWhatAFreshFrameWould) {
  std::string content;
  for (int i = 0; i < 80; ++i) {
    content += std::string(static_cast<size_t>(i * 7 % 61), static_cast<char>('a' + i % 26));
    content += i % 4 == 0 ? "中\te\u0301" : "";
    content += '\n';
  }
  Start(content, {50, 16});
  const std::string_view keys[] = {"x",
                                   "ab",
                                   "<Enter>",
                                   "<BS>",
                                   "<Del>",
                                   "<Up>",
                                   "<Down>",
                                   "<Left>",
                                   "<Right>",
                                   "<Home>",
                                   "<End>",
                                   "<PgDn>",
                                   "<PgUp>",
                                   "<S-Right>",
                                   "<S-Down>",
                                   "<S-Left>",
                                   "<C-z>",
                                   "<C-y>",
                                   "<C-Home>",
                                   "<C-End>",
                                   "<Tab>",
                                   "<F1>",
                                   "<Esc>",
                                   "<C-f>",
                                   "<C-g>",
                                   "<C-a>",
                                   "<S-Up>",
                                   "<C-x>",
                                   "<C-v>",
                                   "<C-c>",
                                   "中",
                                   "<S-End>",
                                   "<S-Home>",
                                   "e\u0301",
                                   "<Enter><Enter>",
                                   "<Left><Left><Left>",
                                   "<S-Left><S-Up>",
                                   "<End><Right>"};
  const term::Size sizes[] = {{50, 16}, {47, 12}, {60, 20}};
  std::mt19937 rng(9);
  auto frame = [&] {
    editor->Draw();
    std::string shown;
    const term::Size size = screen->GetSize();
    for (int y = 0; y < size.height; ++y) {
      shown += screen->RowText(y) + "\n";
      for (int x = 0; x < size.width; ++x) {
        shown += std::to_string(std::bit_cast<uint64_t>(screen->StyleAt(x, y))) + ",";
      }
    }
    return shown;
  };
  for (int step = 0; step < 800; ++step) {
    const std::string_view k = keys[rng() % std::size(keys)];
    if (rng() % 60 == 0) {
      screen->SetSize(sizes[rng() % std::size(sizes)]);
      while (const auto event = screen->PollEvent()) editor->Handle(*event);
    } else {
      Keys(k);
    }
    const std::string kept = frame();
    editor->drawn_rows = DrawnRows{};
    ASSERT_EQ(kept, frame()) << "step " << step << " after " << k;
  }
}

// A frame tells the screen its rows stayed when each shows the line it
// showed (the view did not move up or down, no line came or went, nothing
// covered the text), so that no scroll is looked for.
TEST_F(DrawTest, RowsStayWhereEachShowsTheLineItShowed) {
  std::string content = std::string(120, 'w') + "\n";
  for (int i = 0; i < 40; ++i) content += "line " + std::to_string(i) + "\n";
  Start(content, {50, 16});
  editor->Draw();
  const struct {
    const char* keys;
    bool stayed;
  } steps[] = {
      {"x", true},        {"<End>", true}, {"<Home>", true},  {"<Down>", true},
      {"<Enter>", false}, {"<BS>", false}, {"<Right>", true}, {"<PgDn>", false},
      {"<PgUp>", false},  {"<F1>", false}, {"<Esc>", false},  {"y", true},
  };
  for (const auto& step : steps) {
    Keys(step.keys);
    editor->Draw();
    EXPECT_EQ(screen->Stayed(), step.stayed) << step.keys;
  }
}

// Kept rows show their cells as last drawn, blanks in the default style of
// then: after a change of that style no row may be kept.
TEST(DrawnRowsTest, AFrameInAnotherDefaultStyleKeepsNoRow) {
  term::SimScreen screen({20, 5});
  const text::Buffer buffer(document::New("ab\ncd"));
  const RowView view{Line(0), Column(0), false, {0, 0}};
  const struct {
    term::Style style;
    bool kept;
  } frames[] = {{styleNormal, false}, {styleNormal, true}, {styleBar, false}, {styleBar, true}};
  DrawnRows rows;
  for (const auto& f : frames) {
    rows.BeginFrame(screen, f.style, false, buffer, TextRows{1, 3, Line(0)});
    EXPECT_EQ(rows.KeepText(screen, 0, "title"), f.kept);
    const bool line_kept = rows.KeepLine(screen, 1, view);
    EXPECT_EQ(line_kept, f.kept);
    if (!line_kept) rows.Drawn(1, RowSource{Line(0), 0, 2, Column(0), -1, false, {0, 0}});
  }
}

// A line left of the view leaves its row blank for any view further right,
// and only for those.
TEST_F(DrawTest, ARowBlankedByScrollingShowsItsLineWhenTheViewReturns) {
  Start("abcdefghij\n" + std::string(80, 'x'), {50, 16});
  const struct {
    int64_t left;
    std::string row;
  } cases[] = {
      {50, "    1 │"}, {11, "    1 │"},   {10, "    1 │"},
      {9, "    1 │j"}, {7, "    1 │hij"}, {0, "    1 │abcdefghij"},
  };
  for (const auto& c : cases) {
    editor->left = 39;
    editor->Draw();
    editor->left = c.left;
    EXPECT_EQ(TrimRight(Row(3)), c.row) << c.left;
  }
}

TEST_F(DrawTest, WideCharacterAtTheRightEdgeIsLeftOut) {
  // Text columns 7..79: the wide char at display column 72 would need 79..80.
  Start(std::string(72, 'a') + "中");
  editor->Draw();
  EXPECT_EQ(screen->CellAt(78, 3).main, U'a');
  EXPECT_EQ(screen->CellAt(79, 3).main, U' ');
  editor->left = 1;
  editor->Draw();
  EXPECT_EQ(screen->CellAt(78, 3).main, U'中');
}

TEST_F(DrawTest, SelectionColoursTextTabsAndTheLineBreak) {
  Start("ab\tc\nxyz");
  editor->Buffer.Anchor = 1;
  editor->Buffer.Cursor = 6;  // from "b" to after "x"
  editor->Draw();
  EXPECT_EQ(screen->StyleAt(7, 3), styleNormal);     // a
  EXPECT_EQ(screen->StyleAt(8, 3), styleSelection);  // b
  EXPECT_EQ(screen->StyleAt(9, 3), styleSelection);  // the tab's two blanks
  EXPECT_EQ(screen->StyleAt(10, 3), styleSelection);
  EXPECT_EQ(screen->StyleAt(11, 3), styleSelection);  // c
  EXPECT_EQ(screen->StyleAt(12, 3), styleSelection);  // the selected line break
  EXPECT_EQ(screen->StyleAt(13, 3), styleNormal);
  EXPECT_EQ(screen->StyleAt(7, 4), styleSelection);  // x
  EXPECT_EQ(screen->StyleAt(8, 4), styleNormal);     // y
}

// Plain bytes come to the screen a run at a time, and show what they show
// drawn one cluster at a time: printable ASCII as itself, a control as the
// stand-in, in the selection's style from its first byte to its last, up to
// the right edge.
TEST_F(DrawTest, ARunOfPlainBytesShowsWhatItsClustersWould) {
  const std::string line =
      "ab\x01"
      "cd\x7f"
      "ef\rgh" +
      std::string(90, 'x') + "\x1byz";
  const struct {
    int64_t left;
    int64_t anchor;
    int64_t cursor;
  } cases[] = {{0, -1, 0}, {0, 1, 4}, {0, 3, 100}, {2, 0, 7}, {20, 50, 95}, {30, 104, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.left) + " " + std::to_string(c.anchor) + ".." +
                 std::to_string(c.cursor));
    Start(line);
    editor->Buffer.Anchor = c.anchor;
    editor->Buffer.Cursor = c.cursor;
    editor->left = c.left;
    editor->Draw();
    const auto [from, to] = editor->Buffer.Range();
    int cells = 0;
    editor->Buffer.ForEachClusterFrom(0, c.left, [&](const text::Cluster& k) {
      const int64_t x = Layout::kTextColumn + (k.column - c.left).value();
      if (x >= 80) return false;
      const char32_t byte = k.head[0];
      EXPECT_EQ(screen->CellAt(static_cast<int>(x), 3).main,
                unicode::IsPrintableAscii(byte) ? byte : term::kControlStandIn)
          << "column " << x;
      EXPECT_EQ(StyleAt(static_cast<int>(x), 3),
                from <= k.start && k.start < to ? styleSelection : styleNormal)
          << "column " << x;
      ++cells;
      return true;
    });
    EXPECT_EQ(cells, 80 - Layout::kTextColumn);
  }
}

TEST_F(DrawTest, StatusCountsCodePointsWhileTheCursorCountsColumns) {
  Start("e\u0301x");
  editor->Buffer.Cursor = 2;
  EXPECT_EQ(TrimRight(Row(22)), " EDIT   1:3   UTF-8 / LF");
  EXPECT_EQ(screen->CursorPos(), std::make_optional(std::make_pair(8, 3)));
}

TEST_F(DrawTest, StatusShowsTheVimStateAndDocumentLabels) {
  document::Document doc = document::New("");
  doc.Encoding = "UTF-8 BOM";
  doc.EOL = "CRLF";
  StartWith(doc, {80, 24}, EditingMode::Vim);
  EXPECT_EQ(TrimRight(Row(22)), " VIM / NORMAL   1:1   UTF-8 BOM / CRLF");
  editor->Vim = VimState::Visual;
  EXPECT_EQ(TrimRight(Row(22)), " VIM / VISUAL   1:1   UTF-8 BOM / CRLF");
  editor->Vim = VimState::Insert;
  EXPECT_EQ(TrimRight(Row(22)), " VIM / INSERT   1:1   UTF-8 BOM / CRLF");
}

TEST_F(DrawTest, LongLineNumbersRunIntoTheBar) {
  std::string text;
  for (int i = 0; i < 99999; ++i) text += "\n";
  Start(text + "x");
  editor->top = 99999;
  EXPECT_EQ(TrimRight(Row(3)), "100000 x");
}

TEST_F(DrawTest, CursorHiddenWhenScrolledOutOfView) {
  Start("a\nb\nc");
  editor->top = 2;
  editor->Draw();
  EXPECT_FALSE(screen->CursorPos().has_value());
}

}  // namespace
}  // namespace tarvo::editor::testing
