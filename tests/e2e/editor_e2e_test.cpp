// Editing in the real binary in a pseudo-terminal: typing and undo, bracketed
// paste into the text and into a prompt (and how fast a large one lands), a
// paste that never ends, and a resize that keeps the cursor in view.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "e2e/e2e_fixture.hpp"

namespace tarvo::e2e {
namespace {

constexpr int kLargePasteTimeoutMs = 120000;

// The bars are for an optimised build, which needs about a tenth of them.
// At -O0 with sanitizers every pasted key costs some twenty times more, and
// a loaded machine (CI runs two tests at once on two cores) doubles that or
// worse, so there only a gross slowdown — a frame per pasted key — fails.
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__)
constexpr int kSlowdown = 1;
#else
constexpr int kSlowdown = 15;
#endif
constexpr int kLargePasteBarMs = 2000;
constexpr int kPromptPasteBarMs = 100;

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Lines as a terminal pastes them (CR between lines), with two- three- and
// four-byte characters so reads split them, exactly `bytes` long and ending
// in `last_line`.
std::string PastedLines(size_t bytes, std::string_view last_line) {
  static const char* const kWords[] = {"paste", "naïve", "中文", "😀", "buffer", "line", "x"};
  std::string text;
  text.reserve(bytes);
  const size_t body = bytes - last_line.size() - 1;
  for (unsigned n = 1; text.size() < body; ++n) {
    text += std::to_string(n);
    for (unsigned w = 0; w < 2 + n % 9; ++w) {
      text += ' ';
      text += kWords[(n * 7 + w) % 7];
    }
    text += '\r';
  }
  text.resize(body);
  while ((static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
  if (static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
  text.append(body - text.size(), '.');
  text += '\r';
  text += last_line;
  return text;
}

class EditorE2eTest : public TempDirTest {
 protected:
  static bool RowHas(PtySession& s, int y, std::string_view text) {
    return s.Row(y).find(text) != std::string::npos;
  }
};

TEST_F(EditorE2eTest, TypedTextIsUndoneOneCharacterAtATime) {
  Write("notes.txt", "hello\nworld\n");
  std::unique_ptr<PtySession> s = Launch("notes.txt");
  if (HasFailure()) return;
  ASSERT_TRUE(s->Send("中a"));
  ASSERT_TRUE(WaitForRow(*s, 3, "│中ahello")) << s->ScreenText();
  EXPECT_TRUE(RowHas(*s, 0, "notes.txt *")) << s->Row(0);
  EXPECT_TRUE(RowHas(*s, 22, "   1:3   ")) << s->Row(22);

  ASSERT_TRUE(s->Send(input::Ctrl('z')));
  ASSERT_TRUE(WaitForRow(*s, 3, "│中hello")) << s->ScreenText();
  EXPECT_TRUE(RowHas(*s, 0, "notes.txt *")) << s->Row(0);
  ASSERT_TRUE(s->Send(input::Ctrl('z')));
  ASSERT_TRUE(WaitForRow(*s, 3, "│hello")) << s->ScreenText();
  EXPECT_FALSE(RowHas(*s, 0, " *")) << s->Row(0);
  EXPECT_EQ(s->Cursor(), (std::pair{7, 3}));

  // Back to the saved text: quitting asks nothing and gives the terminal back.
  QuitAndExpectRestored(*s);
  EXPECT_EQ(Read("notes.txt"), "hello\nworld\n");
}

TEST_F(EditorE2eTest, BracketedPasteIsOneInsertionWithLineBreaksAsLf) {
  Write("notes.txt", "hello\n");
  std::unique_ptr<PtySession> s = Launch("notes.txt");
  if (HasFailure()) return;
  // CR LF and a lone CR become LF, a tab stays, and Ctrl+Q inside the paste
  // neither quits nor lands in the text.
  ASSERT_TRUE(s->Send(input::Paste("one\r\ntwo\rthree\tX\x11 ")));
  ASSERT_TRUE(WaitForRow(*s, 5, "│three   X hello")) << s->ScreenText();
  EXPECT_TRUE(RowHas(*s, 3, "│one ")) << s->ScreenText();
  EXPECT_TRUE(RowHas(*s, 4, "│two ")) << s->ScreenText();
  EXPECT_TRUE(RowHas(*s, 22, "   3:9   ")) << s->Row(22);
  ASSERT_TRUE(s->Send(input::Ctrl('s')));
  ASSERT_TRUE(WaitForRow(*s, 23, "Saved · ")) << s->ScreenText();
  EXPECT_EQ(Read("notes.txt"), "one\ntwo\nthree\tX hello\n");

  ASSERT_TRUE(s->Send(input::Ctrl('z')));
  ASSERT_TRUE(WaitForRow(*s, 3, "│hello")) << s->ScreenText();
  EXPECT_TRUE(RowHas(*s, 5, "~")) << s->ScreenText();
  EXPECT_TRUE(RowHas(*s, 0, "notes.txt *")) << s->Row(0);
}

// A terminal that lost the end marker: the paste ends by itself after five
// quiet seconds, as one insertion, and keys are commands again.
TEST_F(EditorE2eTest, APasteWithoutItsEndMarkerEndsAfterFiveQuietSeconds) {
  Write("notes.txt", "hello\n");
  std::unique_ptr<PtySession> s = Launch("notes.txt");
  if (HasFailure()) return;
  const auto start = Clock::now();
  ASSERT_TRUE(s->Send("\x1b[200~one\rtwo "));
  ASSERT_TRUE(WaitForRow(*s, 4, "│two hello", 15000)) << s->ScreenText();
  EXPECT_GE(MillisecondsSince(start), 4900);
  EXPECT_TRUE(RowHas(*s, 3, "│one")) << s->ScreenText();

  ASSERT_TRUE(s->Send(input::Ctrl('z')));
  ASSERT_TRUE(WaitForRow(*s, 3, "│hello")) << s->ScreenText();
  QuitAndExpectRestored(*s);
  EXPECT_EQ(Read("notes.txt"), "hello\n");
}

TEST_F(EditorE2eTest, ResizeKeepsTheCursorLineInView) {
  std::string text;
  for (int n = 1; n <= 40; ++n) text += "line " + std::to_string(n) + "\n";
  Write("long.txt", text);
  std::unique_ptr<PtySession> s = Launch("long.txt", {.height = 40});
  if (HasFailure()) return;
  std::string downs;
  for (int i = 0; i < 29; ++i) downs += input::Down;
  ASSERT_TRUE(s->Send(downs));
  ASSERT_TRUE(WaitForRow(*s, 38, "   30:1   ")) << s->ScreenText();
  EXPECT_TRUE(RowHas(*s, 32, "   30 │line 30")) << s->ScreenText();

  s->Resize(80, 12);
  // Seven text rows now (3..9): line 30 is the last of them.
  ASSERT_TRUE(s->WaitFor([&] { return RowHas(*s, 9, "   30 │line 30"); }, kTimeoutMs))
      << s->ScreenText();
  EXPECT_TRUE(RowHas(*s, 3, "   24 │line 24")) << s->ScreenText();
  EXPECT_TRUE(RowHas(*s, 10, "   30:1   ")) << s->ScreenText();
  EXPECT_EQ(s->Cursor(), (std::pair{7, 9}));
}

TEST_F(EditorE2eTest, LargePasteIsInTheBufferAndOnScreenQuickly) {
  constexpr size_t kBytes = 8 * 1024 * 1024;
  Write("big.txt", "");
  std::unique_ptr<PtySession> s = Launch("big.txt");
  if (HasFailure()) return;
  const std::string last = "END OF PASTE";
  const std::string pasted = PastedLines(kBytes, last);
  // The cursor ends after the last line; the status proves every line went in.
  const std::string status = "   " +
                             std::to_string(std::count(pasted.begin(), pasted.end(), '\r') + 1) +
                             ":" + std::to_string(last.size() + 1) + "   ";

  const Clock::time_point start = Clock::now();
  ASSERT_TRUE(s->Send(input::Paste(pasted)));
  ASSERT_TRUE(s->WaitFor([&] { return RowHas(*s, 22, status) && RowHas(*s, 21, " " + last); },
                         kLargePasteTimeoutMs))
      << s->ScreenText();
  const double elapsed = MillisecondsSince(start);
  std::printf("8 MiB paste on screen after %.1f ms (bar %d ms)\n", elapsed, kLargePasteBarMs);
  RecordProperty("large_paste_ms", static_cast<int>(elapsed));
  EXPECT_LE(elapsed, kLargePasteBarMs * kSlowdown);
  EXPECT_TRUE(RowHas(*s, 0, "big.txt *")) << s->Row(0);
  EXPECT_FALSE(RowHas(*s, 23, "rejected")) << s->Row(23);
}

TEST_F(EditorE2eTest, APasteOverTheLimitIsRefusedWhole) {
  Write("notes.txt", "keep\n");
  std::unique_ptr<PtySession> s = Launch("notes.txt");
  if (HasFailure()) return;
  // Over 8 MiB as sent, under it once CR LF has become LF: the collection
  // stopped at the limit, so what arrived is not the paste and none of it goes in.
  std::string pasted;
  for (unsigned n = 0; pasted.size() <= 8 * 1024 * 1024 + 100000; ++n) {
    pasted += std::to_string(n) + " line of pasted text\r\n";
  }
  ASSERT_TRUE(s->Send(input::Paste(pasted)));
  ASSERT_TRUE(s->WaitFor(
      [&] { return RowHas(*s, 23, "Paste/edit rejected: invalid UTF-8, NUL, or file over 8 MiB"); },
      kLargePasteTimeoutMs))
      << s->ScreenText();
  EXPECT_TRUE(RowHas(*s, 3, "│keep")) << s->ScreenText();
  EXPECT_TRUE(RowHas(*s, 22, "   1:1   ")) << s->Row(22);
  EXPECT_FALSE(RowHas(*s, 0, " *")) << s->Row(0);
}

TEST_F(EditorE2eTest, PasteIntoAPromptIsShownQuickly) {
  constexpr size_t kBytes = 16 * 1024;
  Write("notes.txt", "hello\n");
  std::unique_ptr<PtySession> s = Launch("notes.txt");
  if (HasFailure()) return;
  ASSERT_TRUE(s->Send(input::Ctrl('f')));
  ASSERT_TRUE(s->WaitForText("Find text", kTimeoutMs)) << s->ScreenText();
  // A prompt holds one line: the breaks become spaces.
  const std::string pasted = PastedLines(kBytes, "the end");

  const Clock::time_point start = Clock::now();
  ASSERT_TRUE(s->Send(input::Paste(pasted)));
  ASSERT_TRUE(s->WaitFor([&] { return RowHas(*s, 12, " the end"); }, kTimeoutMs))
      << s->ScreenText();
  const double elapsed = MillisecondsSince(start);
  std::printf("16 KiB prompt paste on screen after %.1f ms (bar %d ms)\n", elapsed,
              kPromptPasteBarMs);
  RecordProperty("prompt_paste_ms", static_cast<int>(elapsed));
  EXPECT_LE(elapsed, kPromptPasteBarMs * kSlowdown);
  EXPECT_FALSE(RowHas(*s, 0, " *")) << s->Row(0);
}

}  // namespace
}  // namespace tarvo::e2e
