#include "app/run.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "document/document.hpp"
#include "document/fs_fixture.hpp"
#include "term/frame/sim_screen.hpp"

namespace tarvo::app::testing {
namespace {

using document::testing::ReadFile;
using document::testing::TempDir;
using document::testing::WriteFile;

// Notes how many frames were shown when the loop first asked for input.
class WatchedScreen : public term::SimScreen {
 public:
  std::optional<term::Event> PollEvent() override {
    if (!frames_before_input) frames_before_input = frames;
    return term::SimScreen::PollEvent();
  }
  void Show() override {
    ++frames;
    term::SimScreen::Show();
  }
  int frames = 0;
  std::optional<int> frames_before_input;
};

// Keys typed before the first frame wait for it and for the digest, which
// the save they end with compares with the file: with the mark and CR LF
// the digest is of other bytes than the text kept.
TEST(Run, KeysTypedAheadComeAfterTheFirstFrameAndTheDigest) {
  TempDir dir;
  const std::string loaded = "\xEF\xBB\xBFone\r\ntwo\r\n";
  WriteFile(dir / "doc.txt", loaded);
  Result<document::Document> doc = document::Open(dir / "doc.txt");
  ASSERT_TRUE(doc) << doc.error().Message();
  ASSERT_EQ(doc->Revision, document::kPending);
  WatchedScreen screen;
  screen.QueueText(U"new ");
  screen.QueueKey(term::key::Ctrl('s'));
  screen.QueueKey(term::key::Ctrl('q'));

  Result<RunEnd> end = RunOn(screen, std::move(*doc), editor::EditingMode::Edit, true);
  ASSERT_TRUE(end) << end.error().Message();
  EXPECT_EQ(screen.frames_before_input, 1);
  EXPECT_EQ(ReadFile(dir / "doc.txt"), "\xEF\xBB\xBFnew one\r\ntwo\r\n");
}

}  // namespace
}  // namespace tarvo::app::testing
