// Replies a terminal sends, through the decoder into the editor as the
// event loop passes them: nothing of them is typed, in either mode.
#include <chrono>
#include <string>

#include "fixture.hpp"
#include "term/input/input_decoder.hpp"

namespace tarvo::editor::testing {
namespace {

using namespace std::chrono_literals;

class RepliesTest : public EditorFixture {
 protected:
  // Feeds bytes in reads of `read` bytes, a millisecond apart, then lets
  // every wait run out.
  void Feed(const std::string& bytes, size_t read) {
    for (size_t at = 0; at < bytes.size(); at += read) {
      Handle(decoder_.Feed(std::string_view(bytes).substr(at, read), now_));
      now_ += 1ms;
    }
    now_ += 10s;
    Handle(decoder_.Expire(now_));
  }

 private:
  void Handle(const std::vector<term::Event>& events) {
    for (const term::Event& event : events) editor->Handle(event);
  }
  term::InputDecoder decoder_;
  term::InputDecoder::TimePoint now_ = term::InputDecoder::TimePoint{} + 1000s;
};

struct ReplyCase {
  std::string_view name;
  EditingMode mode;
  std::string reply;
};

// In Vim's normal state a `d` typed twice deletes a line; in the edit mode
// each `0` is typed.
const ReplyCase kReplies[] = {
    {"8 KiB of OSC in Vim", EditingMode::Vim, "\x1b]52;c;" + std::string(8192, 'd') + "\x07"},
    {"8 KiB of OSC in edit", EditingMode::Edit, "\x1b]0;" + std::string(8192, '0') + "\x1b\\"},
    {"8 KiB of DCS in Vim", EditingMode::Vim, "\x1bP" + std::string(8192, 'd') + "\x1b\\"},
};

TEST_F(RepliesTest, NothingOfAReplyIsTypedHoweverItIsRead) {
  constexpr std::string_view kText = "one\n|two\nthree";
  for (const ReplyCase& c : kReplies) {
    for (const size_t read : {size_t{1}, size_t{7}, size_t{4096}, c.reply.size()}) {
      SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(read));
      StartMarked(kText, {80, 24}, c.mode);
      Feed(c.reply, read);
      EXPECT_EQ(Marked(), kText);
      EXPECT_FALSE(editor->Buffer.Dirty());
    }
  }
}

// With a search term set, F3 finds the next match; a cursor position report
// (which ends in the same byte) must not, in either mode.
TEST_F(RepliesTest, CursorReportsDoNotFindNext) {
  for (const EditingMode mode : {EditingMode::Edit, EditingMode::Vim}) {
    StartMarked("|two one two", {80, 24}, mode);
    Keys("<C-f>two<Enter>");
    const std::string found = Marked();
    Feed("\x1b[5;10R\x1b[24;80R\x1b[1;1R", 1);
    EXPECT_EQ(Marked(), found);
    Feed("\x1bOR", 1);
    EXPECT_NE(Marked(), found) << "F3 itself still finds";
  }
}

}  // namespace
}  // namespace tarvo::editor::testing
