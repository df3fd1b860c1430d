// File commands of the real binary in a pseudo-terminal: bytes on disk after
// a save, and the terminal given back on quit.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "e2e/pty_harness.hpp"

namespace tarvo::e2e {
namespace {

constexpr int kTimeoutMs = 15000;

class FilesE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvo-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = std::filesystem::canonical(pattern);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string PathOf(std::string_view name) const { return (dir_ / name).string(); }
  void Write(std::string_view name, std::string_view bytes) {
    std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::optional<std::string> Read(std::string_view name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }

  // Starts tarvo on the file and waits for its first frame.
  std::unique_ptr<PtySession> Launch(std::string_view name) {
    PtyOptions options;
    options.binary = TARVO_BINARY;
    options.args = {PathOf(name)};
    options.home = dir_.string();
    options.cwd = dir_.string();
    auto s = std::make_unique<PtySession>(options);
    EXPECT_TRUE(s->Started()) << s->StartError();
    EXPECT_TRUE(s->WaitForText("TARVO  /  " + std::string(name), kTimeoutMs)) << s->Output();
    return s;
  }
  bool WaitForRow(PtySession& s, int y, std::string_view text) {
    return s.WaitFor([&] { return s.Row(y).find(text) != std::string::npos; }, kTimeoutMs);
  }
  void ExpectQuitAndRestored(PtySession& s) {
    const std::optional<int> status = s.WaitExit(kTimeoutMs);
    ASSERT_TRUE(status.has_value()) << s.ScreenText();
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_TRUE(s.ModesRestored());
    const std::optional<termios> now = s.Termios();
    ASSERT_TRUE(now.has_value());
    EXPECT_TRUE(SameTermios(*now, s.InitialTermios()));
  }

  std::filesystem::path dir_;
};

TEST_F(FilesE2eTest, EditSaveAndQuit) {
  Write("notes.txt", "hello\nworld\n");
  std::unique_ptr<PtySession> s = Launch("notes.txt");
  if (HasFailure()) return;
  ASSERT_TRUE(s->Send("Hi, 世界 "));
  ASSERT_TRUE(WaitForRow(*s, 0, "notes.txt *")) << s->ScreenText();
  ASSERT_TRUE(s->Send(input::Ctrl('s')));
  ASSERT_TRUE(WaitForRow(*s, 23, "Saved · " + PathOf("notes.txt"))) << s->ScreenText();
  EXPECT_EQ(Read("notes.txt"), "Hi, 世界 hello\nworld\n");
  EXPECT_EQ(s->Row(0).find(" *"), std::string::npos) << s->Row(0);

  ASSERT_TRUE(s->Send(input::Ctrl('q')));  // saved: no question
  ExpectQuitAndRestored(*s);
}

TEST_F(FilesE2eTest, QuitWithUnsavedChangesAsksAndDiscardLeavesTheFile) {
  Write("notes.txt", "keep me\n");
  std::unique_ptr<PtySession> s = Launch("notes.txt");
  if (HasFailure()) return;
  ASSERT_TRUE(s->Send("x"));
  ASSERT_TRUE(s->Send(input::Ctrl('q')));
  ASSERT_TRUE(s->WaitForText("Unsaved changes · [S] Save  [D] Discard  [Esc] Cancel", kTimeoutMs))
      << s->ScreenText();
  ASSERT_TRUE(s->Send("d"));
  ExpectQuitAndRestored(*s);
  EXPECT_EQ(Read("notes.txt"), "keep me\n");
}

TEST_F(FilesE2eTest, CrlfAndByteOrderMarkSurviveASave) {
  const std::string bom = "\xEF\xBB\xBF";
  Write("dos.txt", bom + "one\r\ntwo\r\n");
  std::unique_ptr<PtySession> s = Launch("dos.txt");
  if (HasFailure()) return;
  ASSERT_TRUE(WaitForRow(*s, 22, "UTF-8 BOM / CRLF")) << s->ScreenText();
  ASSERT_TRUE(s->Send(std::string(input::Down) + "2" + std::string(input::Enter)));
  ASSERT_TRUE(s->Send(input::Ctrl('s')));
  ASSERT_TRUE(WaitForRow(*s, 23, "Saved · ")) << s->ScreenText();
  EXPECT_EQ(Read("dos.txt"), bom + "one\r\n2\r\ntwo\r\n");
  ASSERT_TRUE(s->Send(input::Ctrl('q')));
  ExpectQuitAndRestored(*s);
}

TEST_F(FilesE2eTest, CopyReachesTheTerminalAsOsc52) {
  Write("notes.txt", "héllo\n");
  std::unique_ptr<PtySession> s = Launch("notes.txt");
  if (HasFailure()) return;
  const std::string shift_right = "\x1b[1;2C";
  ASSERT_TRUE(s->Send(shift_right + shift_right + input::Ctrl('c')));
  ASSERT_TRUE(WaitForRow(*s, 23, "Copied · ")) << s->ScreenText();
  // "hé" is 68 C3 A9, in base64 "aMOp".
  EXPECT_NE(s->Output().find("\x1b]52;c;aMOp\a"), std::string::npos);
  ASSERT_TRUE(s->Send(input::Ctrl('q')));
  ExpectQuitAndRestored(*s);
}

}  // namespace
}  // namespace tarvo::e2e
