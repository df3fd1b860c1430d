// Hostile input through the real binary: pastes at and past the size limit,
// text and file names full of terminal controls, a name that looks like an
// option.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "e2e/e2e_fixture.hpp"
#include "support/terminfo.hpp"

namespace tarvo::e2e {
namespace {

// An 8 MiB paste is eight million keys through the pty and the decoder, in
// a build with sanitizers on a shared machine.
constexpr int kPasteTimeoutMs = 600000;
constexpr size_t kMaxDocumentBytes = 8388608;
constexpr std::string_view kRejected =
    "Paste/edit rejected: invalid UTF-8, NUL, or file over 8 MiB";

// Exactly size bytes of lines of text with wide characters and tabs.
std::string PasteText(size_t size) {
  std::string text;
  text.reserve(size);
  char line[64];
  for (int i = 0;; ++i) {
    const int n = std::snprintf(line, sizeof line, "line %07d\t中文 pasted text\n", i);
    if (text.size() + static_cast<size_t>(n) > size - 1) break;
    text.append(line, static_cast<size_t>(n));
  }
  text.append(size - 1 - text.size(), 'x');
  text += '\n';
  return text;
}

// What tarvo wrote, less its own cursor colour sequences, which terminfo
// ends with a BEL, and its question for the colour it replaces: any other
// BEL came from the text.
std::string OutputBesideTheCursorColour(const PtySession& s) {
  std::string output = s.Output();
  constexpr std::string_view kQuery = "\x1b]12;?\x07";
  for (size_t at; (at = output.find(kQuery)) != std::string::npos;) output.erase(at, kQuery.size());
  for (const std::optional<std::string>& own :
       {testing::Terminfo("xterm-256color", "Cs", {"#dfe7f4"}),
        testing::Terminfo("xterm-256color", "Cr")}) {
    if (!own || own->empty()) continue;
    for (size_t at; (at = output.find(*own)) != std::string::npos;) output.erase(at, own->size());
  }
  return output;
}

long long MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

using HostileE2eTest = TempDirTest;

TEST_F(HostileE2eTest, APasteOfExactlyTheLimitIsTakenAndOneByteMoreIsNot) {
  std::unique_ptr<PtySession> s = Launch("big.txt");
  if (HasFailure()) return;
  const std::string text = PasteText(kMaxDocumentBytes);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(s->Send(input::Paste(text)));
  // The cursor ends on the line after the last pasted line break.
  const std::string last_line = std::to_string(std::count(text.begin(), text.end(), '\n') + 1);
  ASSERT_TRUE(WaitForRow(*s, 22, "EDIT   " + last_line + ":1 ", kPasteTimeoutMs))
      << s->ScreenText();
  std::printf("8 MiB paste taken in %lld ms\n", MillisecondsSince(start));
  EXPECT_NE(s->Row(0).find("big.txt *"), std::string::npos) << s->Row(0);
  EXPECT_EQ(s->Row(23).find(kRejected), std::string::npos) << s->Row(23);

  ASSERT_TRUE(s->Send(input::Paste("x")));
  ASSERT_TRUE(WaitForRow(*s, 23, kRejected)) << s->ScreenText();
  ASSERT_TRUE(s->Send("y"));  // typing is refused the same way
  ASSERT_TRUE(s->Send(input::Ctrl('s')));
  ASSERT_TRUE(WaitForRow(*s, 23, "Saved · " + PathOf("big.txt"), kPasteTimeoutMs))
      << s->ScreenText();
  const std::optional<std::string> saved = Read("big.txt");
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->size(), text.size());
  EXPECT_TRUE(*saved == text) << "the saved bytes are not the pasted ones";
}

TEST_F(HostileE2eTest, APasteOfTwentyMebibytesIsRefusedInBoundedMemory) {
  // Freed memory is given back at once, so the peak is what was held.
  std::unique_ptr<PtySession> s =
      Start({.args = {PathOf("huge.txt")}, .env = {{"ASAN_OPTIONS", "quarantine_size_mb=0"}}});
  ASSERT_TRUE(s->WaitForText("TARVO  /  huge.txt", kTimeoutMs)) << s->Output();
  const std::optional<long> before = MemoryKiB(s->Pid(), "VmHWM");
  ASSERT_TRUE(before.has_value());

  const std::string text = PasteText(20 * 1024 * 1024);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(s->Send(input::Paste(text)));
  ASSERT_TRUE(WaitForRow(*s, 23, kRejected, kPasteTimeoutMs)) << s->ScreenText();
  const std::optional<long> peak = MemoryKiB(s->Pid(), "VmHWM");
  ASSERT_TRUE(peak.has_value());
  std::printf("20 MiB paste refused in %lld ms; peak resident %ld KiB (%ld KiB before it)\n",
              MillisecondsSince(start), *peak, *before);
  EXPECT_NE(s->Row(0).find("huge.txt"), std::string::npos);
  EXPECT_EQ(s->Row(0).find(" *"), std::string::npos) << "nothing was inserted";
  EXPECT_NE(s->Row(4).find("~"), std::string::npos) << s->ScreenText();
  // Held up to the limit, a paste costs its 8 MiB, the growth of that
  // buffer and one normalised copy (about 18 MiB measured); keeping all
  // 20 MiB and its copy would take 40 MiB at least.
  EXPECT_LT(*peak - *before, 32L * 1024) << "memory grew with the paste beyond the limit";

  ASSERT_TRUE(s->Send(input::Ctrl('q')));
  const std::optional<int> status = s->WaitExit(kTimeoutMs);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

// Raw bytes of the terminal's own controls: a colour, a title change, a
// clear screen (C1 CSI), a next line (C1 NEL), a bell, a string terminator;
// then text that reorders itself (a right-to-left override, an isolate).
constexpr std::string_view kControls =
    "\x1b[31mred\x1b[0m \x1b]0;owned\x07 \xc2\x9b"
    "2J \xc2\x85 \x1b]52;c;aGk=\x1b\\ end \u202Etxt.exe \u2067ab\u2069";

TEST_F(HostileE2eTest, ControlsInTheTextAreDrawnAsDotsAndNeverSent) {
  Write("controls.txt", std::string(kControls) + "\n");
  std::unique_ptr<PtySession> s = Launch("controls.txt");
  if (HasFailure()) return;
  EXPECT_NE(s->Row(3).find("·[31mred·[0m ·]0;owned· ·2J · ·]52;c;aGk=·\\ end ·txt.exe ·ab·"),
            std::string::npos)
      << s->Row(3);
  const std::string output = OutputBesideTheCursorColour(*s);
  for (std::string_view raw : {"\x1b[31m", "\x1b]0;", "\x07", "\xc2\x9b", "\xc2\x85",
                               "\x1b]52;c;aGk", "\u202E", "\u2067", "\u2069"}) {
    EXPECT_EQ(output.find(raw), std::string::npos) << "sent raw: " << raw.substr(1);
  }
  EXPECT_TRUE(s->ModeOn(1049));  // nothing switched the screen back either
  ASSERT_TRUE(s->Send(input::Ctrl('q')));
  EXPECT_TRUE(s->WaitExit(kTimeoutMs).has_value());
}

TEST_F(HostileE2eTest, ControlsInAFileNameShowAsDotsInTitleAndMessages) {
  const std::string name = "a\x1b[31mb\nc\x1b]0;x\x07\u202Etxt.exe";
  const std::string shown = "a·[31mb·c·]0;x··txt.exe";
  Write(name, "text\n");
  std::unique_ptr<PtySession> s = Launch(name, {.title = shown});
  if (HasFailure()) return;
  ASSERT_TRUE(s->Send("new " + input::Ctrl('s')));
  ASSERT_TRUE(WaitForRow(*s, 23, "Saved · " + dir_.string() + "/" + shown)) << s->ScreenText();
  EXPECT_EQ(Read(name), "new text\n");
  const std::string output = OutputBesideTheCursorColour(*s);
  for (std::string_view raw : {"\x1b[31m", "\x1b]0;", "\x07", "\u202E"}) {
    EXPECT_EQ(output.find(raw), std::string::npos) << "sent raw: " << raw.substr(1);
  }
  ASSERT_TRUE(s->Send(input::Ctrl('q')));
  EXPECT_TRUE(s->WaitExit(kTimeoutMs).has_value());

  // Refused at start-up: the one line on standard error is escaped too.
  std::unique_ptr<PtySession> refused =
      Start({.args = {PathOf("no\x1b]0;dir\x07\u202Ered/x.txt")}});
  const std::optional<int> status = refused->WaitExit(kTimeoutMs);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
  EXPECT_NE(refused->Output().find("no\\x1b]0;dir\\x07\\u202ered"), std::string::npos)
      << refused->Output();
  EXPECT_EQ(refused->Output().find("\x1b]0;"), std::string::npos) << refused->Output();
  EXPECT_EQ(refused->Output().find("\u202E"), std::string::npos) << refused->Output();
}

// A file name may hold bytes that are no UTF-8, a lone 0x9B (an 8-bit CSI
// to some terminals) among them: the title, the messages, the rescue notice
// and the start-up refusal on standard error show them as \xHH, and none
// reaches the terminal raw.
TEST_F(HostileE2eTest, BytesThatAreNoUtf8InAFileNameAreShownEscaped) {
  const std::string name =
      "a\x9b"
      "2Jb\xff.txt";
  const std::string shown = "a\\x9b2Jb\\xff.txt";
  Write(name, "text\n");
  std::unique_ptr<PtySession> s = Launch(name, {.title = shown});
  if (HasFailure()) return;
  ASSERT_TRUE(s->Send("new " + input::Ctrl('s')));
  ASSERT_TRUE(WaitForRow(*s, 23, "Saved · " + dir_.string() + "/" + shown)) << s->ScreenText();
  ASSERT_TRUE(s->Send("x"));
  ASSERT_TRUE(WaitForRow(*s, 0, shown + " *")) << s->ScreenText();
  ASSERT_TRUE(s->Signal(SIGTERM));
  ASSERT_TRUE(s->WaitExit(kTimeoutMs).has_value());
  EXPECT_NE(s->Output().find("tarvo: unsaved changes written to " + dir_.string() + "/" + shown +
                             ".tarvo-rescue"),
            std::string::npos)
      << s->Output();
  EXPECT_EQ(Read(name + ".tarvo-rescue"), "new xtext\n");

  std::unique_ptr<PtySession> refused = Start({.args = {PathOf("no\x9b"
                                                               "dir/x.txt")}});
  ASSERT_TRUE(refused->WaitExit(kTimeoutMs).has_value());
  EXPECT_NE(refused->Output().find("/no\\x9bdir: "), std::string::npos) << refused->Output();
  for (const PtySession* session : {s.get(), refused.get()}) {
    EXPECT_EQ(session->Output().find('\x9b'), std::string::npos) << "sent raw";
    EXPECT_EQ(session->Output().find('\xff'), std::string::npos) << "sent raw";
  }
}

// Strings a terminal sends on its own or in reply to another program's
// query (a colour report, a DECRQSS reply, a kitty graphics reply, an 8-bit
// OSC) type nothing, whether whole or split; the keys around them count.
TEST_F(HostileE2eTest, TerminalRepliesTypeNothing) {
  Write("notes.txt", "x\n");
  std::unique_ptr<PtySession> s = Launch("notes.txt");
  if (HasFailure()) return;
  ASSERT_TRUE(s->Send("\x1b]11;rgb:1111/2222/3333\x1b\\\x1bP1$r0m\x1b\\he"));
  ASSERT_TRUE(
      s->Send("\x1b_Gi=31;OK\x1b\\\xc2\x9d"
              "10;rgb:0/0/0\x07l"));
  ASSERT_TRUE(s->Send("\x1b]4;1;rgb:80"));
  ASSERT_TRUE(s->Send("80/0/0\x1b\\lo"));
  ASSERT_TRUE(WaitForRow(*s, 3, "│hellox")) << s->ScreenText();
  ASSERT_TRUE(s->Send(input::Ctrl('s')));
  ASSERT_TRUE(WaitForRow(*s, 23, "Saved · ")) << s->ScreenText();
  EXPECT_EQ(Read("notes.txt"), "hellox\n");
  QuitAndExpectRestored(*s);
}

// Shift+Tab as kitty's keyboard protocol and tmux's extended keys send it
// unindents, as Esc [ Z does.
TEST_F(HostileE2eTest, ShiftTabInTheCsiUFormUnindents) {
  Write("notes.txt", "        x\n");
  std::unique_ptr<PtySession> s = Launch("notes.txt");
  if (HasFailure()) return;
  ASSERT_TRUE(s->Send("\x1b[9;2u"));
  ASSERT_TRUE(WaitForRow(*s, 3, "│    x")) << s->ScreenText();
  ASSERT_TRUE(s->Send("\x1b[27;2;9~"));
  ASSERT_TRUE(WaitForRow(*s, 3, "│x")) << s->ScreenText();
  ASSERT_TRUE(s->Send(input::Ctrl('q') + "d"));
  ExpectExitAndRestored(*s);
}

TEST_F(HostileE2eTest, ANameThatLooksLikeAnOptionOpensAfterDoubleDash) {
  Write("-notes.txt", "dash\n");
  std::unique_ptr<PtySession> s = Start({.args = {"--", "-notes.txt"}});
  ASSERT_TRUE(s->WaitForText("TARVO  /  -notes.txt", kTimeoutMs)) << s->Output();
  EXPECT_NE(s->Row(3).find("dash"), std::string::npos) << s->ScreenText();
  ASSERT_TRUE(s->Send("more " + input::Ctrl('s')));
  ASSERT_TRUE(WaitForRow(*s, 23, "Saved · " + PathOf("-notes.txt"))) << s->ScreenText();
  EXPECT_EQ(Read("-notes.txt"), "more dash\n");
  ASSERT_TRUE(s->Send(input::Ctrl('q')));
  EXPECT_TRUE(s->WaitExit(kTimeoutMs).has_value());

  // Without "--" it is an option, and an unknown one.
  std::unique_ptr<PtySession> option = Start({.args = {"-notes.txt"}});
  const std::optional<int> status = option->WaitExit(kTimeoutMs);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << *status;
  EXPECT_EQ(Read("-notes.txt"), "more dash\n");
}

}  // namespace
}  // namespace tarvo::e2e
