#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "term/input/event.hpp"

namespace tarvo::term {

// Turns the bytes a terminal sends into events. A pure state machine: the
// caller passes the time bytes arrived and asks when an incomplete input
// must be given up, so SSH splitting a sequence across reads changes
// nothing and the decoder can be tested and fuzzed without a terminal.
class InputDecoder {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;

  // A lone Esc is reported once this long passes with nothing after it.
  static constexpr std::chrono::milliseconds kEscWait{50};
  // A started sequence (or UTF-8 character) waits this long for its rest;
  // a string waits this long after its last byte, however long it runs.
  static constexpr std::chrono::milliseconds kSequenceWait{1000};
  // A bracketed paste that receives nothing for this long ends as if its
  // end marker had come: a terminal that lost the marker must not leave
  // every key taken as pasted text.
  static constexpr std::chrono::milliseconds kPasteWait{5000};

  // The longest OSC kept to be read as a reply; longer ones are dropped
  // unread (a cursor colour report is about 30 bytes).
  static constexpr size_t kMaxReplyBytes = 64;

  // Replies to the screen's own queries, which are never events: the
  // cursor colour an OSC 12 report gave (its spec, as sent), and whether
  // primary device attributes came, which every terminal answers: sent
  // after another query, it says no other answer is coming.
  struct Replies {
    std::optional<std::string> cursor_color;
    bool device_attributes = false;
  };

  // Decodes bytes that arrived at `now`.
  std::vector<Event> Feed(std::string_view bytes, TimePoint now);
  // The same, appended to out: a reader that keeps out allocates nothing
  // per key.
  void FeedInto(std::string_view bytes, TimePoint now, std::vector<Event>& out);
  // When the held input (or a paste) must be resolved by Expire; nullopt
  // when nothing is held.
  std::optional<TimePoint> Deadline() const;
  // Resolves held input whose deadline is at or before `now`.
  std::vector<Event> Expire(TimePoint now);
  // Resolves whatever is held, at end of input; a paste ends there.
  std::vector<Event> Flush();
  // The replies decoded since the last call.
  Replies TakeReplies() { return std::exchange(replies_, {}); }

 private:
  enum class State { Ground, Utf8, Esc, Csi, Ss3, X10, LinuxF, PasteEnd, String };

  void Byte(unsigned char b, std::vector<Event>& out);
  void Ground(unsigned char b, std::vector<Event>& out);
  void PasteByte(unsigned char b, std::vector<Event>& out);
  void EscByte(unsigned char b, std::vector<Event>& out);
  void CsiByte(unsigned char b, std::vector<Event>& out);
  void Ss3Byte(unsigned char b, std::vector<Event>& out);
  void Utf8Byte(unsigned char b, std::vector<Event>& out);
  void StartUtf8(unsigned char b, std::vector<Event>& out);
  bool StartC1(char32_t control);
  void StartString(char32_t alt_key, bool osc);
  void EndString();
  bool StringIsAltKey() const;
  void StringByte(unsigned char b, std::vector<Event>& out);
  void FinishCsi(unsigned char final, std::vector<Event>& out);
  void FinishX10(std::vector<Event>& out);
  void GiveUp(std::vector<Event>& out);
  void EndPaste(std::vector<Event>& out);
  void Reset();
  void Emit(std::vector<Event>& out, uint16_t key, char32_t rune, uint8_t mods);

  State state_ = State::Ground;
  bool pasting_ = false;
  bool alt_ = false;  // an Esc prefix applies to what is being decoded
  TimePoint now_{};   // when the last bytes arrived
  TimePoint started_{};
  // UTF-8 character in progress.
  char32_t cp_ = 0;
  int need_ = 0;
  unsigned char lower_ = 0x80, upper_ = 0xBF;  // bounds of the next byte
  // CSI / SS3 in progress: parameter and intermediate bytes, capped.
  std::string params_;
  bool bogus_ = false;
  // Legacy mouse report bytes, or how much of the paste end marker matched.
  std::string x10_;
  size_t matched_ = 0;
  // A string in progress: whether it holds anything, whether an Esc (a 7-bit ST's first
  // byte) came last, the continuation bytes of a UTF-8 character it still
  // holds and whether that began C2 (a UTF-8 ST's first byte), and the key
  // its introducer was when nothing follows (Esc ] alone is Alt+]).
  bool string_empty_ = true;
  bool string_esc_ = false;
  int string_need_ = 0;
  bool string_after_c2_ = false;
  char32_t string_alt_key_ = 0;
  // An OSC's bytes so far, while it may still be a reply.
  bool string_osc_ = false;
  std::string string_kept_;
  Replies replies_;
};

}  // namespace tarvo::term
