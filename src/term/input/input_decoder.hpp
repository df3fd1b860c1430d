#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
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
  // A started sequence (or UTF-8 character) waits this long for its rest.
  static constexpr std::chrono::milliseconds kSequenceWait{1000};
  // A bracketed paste that receives nothing for this long ends as if its
  // end marker had come: a terminal that lost the marker must not leave
  // every key taken as pasted text.
  static constexpr std::chrono::milliseconds kPasteWait{5000};
  // The longest string (OSC, DCS, APC, PM, SOS) taken as one: replies to
  // queries (colours, settings, capabilities) are far shorter, and a string
  // whose end was lost must not take the keys after it for long.
  static constexpr size_t kMaxStringBytes = 4096;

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
  void StartString(char32_t alt_key);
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
  // A string in progress: its length, whether an Esc (a 7-bit ST's first
  // byte) came last, the continuation bytes of a UTF-8 character it still
  // holds and whether that began C2 (a UTF-8 ST's first byte), and the key
  // its introducer was when nothing follows (Esc ] alone is Alt+]).
  size_t string_bytes_ = 0;
  bool string_esc_ = false;
  int string_need_ = 0;
  bool string_after_c2_ = false;
  char32_t string_alt_key_ = 0;
};

}  // namespace tarvo::term
