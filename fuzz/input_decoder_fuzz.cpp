// The terminal input decoder on arbitrary bytes, split into reads that
// arrive at arbitrary times.
//
// Input: repeated [gap byte][length byte][bytes...]; the gap (in 8 ms steps)
// passes before the read arrives, and deadlines that fall due meanwhile are
// resolved first, as the terminal screen does.
//
// Checked: every event is one the editor can take; a deadline that was
// resolved is gone (or else the screen's wait would spin); after the end of
// input nothing stays held; and the same bytes fed whole or split at the
// same instant decode to the same events.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "term/input/input_decoder.hpp"

namespace {

using tarvo::term::Event;
using tarvo::term::InputDecoder;
using tarvo::term::KeyEvent;
using tarvo::term::MouseEvent;
namespace key = tarvo::term::key;
namespace button = tarvo::term::button;

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "input decoder fault: %s\n", what);
  std::abort();
}

void Check(const Event& event) {
  if (const auto* k = std::get_if<KeyEvent>(&event)) {
    if (k->mods > 15) Fault("modifier bits beyond Shift, Ctrl, Alt, Meta");
    if (k->key == key::Rune) {
      const char32_t r = k->rune;
      if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) Fault("a rune that is no code point");
      if (r < 0x20 || r == 0x7F) Fault("a C0 control or DEL as a typed character");
      return;
    }
    if (k->rune != 0) Fault("a rune on a key that is not a typed character");
    const uint16_t c = k->key;
    const bool control = (c >= 1 && c < 0x20) || c == 0x7F;
    const bool named = c >= key::Up && c <= key::Backtab;
    const bool function = c >= key::F1 && c < key::F1 + 64;
    if (!control && !named && !function) Fault("an unknown key code");
    return;
  }
  if (const auto* m = std::get_if<MouseEvent>(&event)) {
    if (m->x < 0 || m->y < 0) Fault("a mouse event off the top or left edge");
    if (m->mods > 15) Fault("mouse modifier bits beyond Shift, Ctrl, Alt, Meta");
    switch (m->buttons) {
      case 0:
      case button::Primary:
      case button::Secondary:
      case button::Middle:
      case button::WheelUp:
      case button::WheelDown:
      case button::WheelLeft:
      case button::WheelRight:
        return;
      default:
        Fault("an unknown button mask");
    }
  }
  if (std::holds_alternative<tarvo::term::ResizeEvent>(event)) Fault("a resize from the keyboard");
}

void Append(std::vector<Event>& to, const std::vector<Event>& events) {
  for (const Event& e : events) Check(e);
  to.insert(to.end(), events.begin(), events.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> reads;
  std::vector<int> gaps_ms;
  for (size_t at = 0; at < size;) {
    const int gap = data[at++] * 8;
    const size_t length = at < size ? data[at++] : 0;
    const size_t take = std::min(length, size - at);
    reads.emplace_back(reinterpret_cast<const char*>(data + at), take);
    gaps_ms.push_back(gap);
    at += take;
  }

  // Timed: as the terminal screen drives it.
  {
    InputDecoder decoder;
    std::vector<Event> events;
    InputDecoder::TimePoint now{};
    for (size_t i = 0; i < reads.size(); ++i) {
      const InputDecoder::TimePoint arrival = now + std::chrono::milliseconds(gaps_ms[i]);
      while (auto deadline = decoder.Deadline()) {
        if (*deadline > arrival) break;
        now = std::max(now, *deadline);
        Append(events, decoder.Expire(now));
        if (auto after = decoder.Deadline(); after && *after <= *deadline) {
          Fault("a deadline that stays due after it was resolved");
        }
      }
      now = arrival;
      Append(events, decoder.Feed(reads[i], now));
    }
    Append(events, decoder.Flush());
    if (decoder.Deadline()) Fault("input held after the end of input");
  }

  // Untimed: split reads at one instant equal one whole read.
  {
    const InputDecoder::TimePoint now{};
    InputDecoder split;
    std::vector<Event> by_reads;
    std::string all;
    for (const std::string& r : reads) {
      Append(by_reads, split.Feed(r, now));
      all += r;
    }
    Append(by_reads, split.Flush());
    InputDecoder whole;
    std::vector<Event> at_once;
    Append(at_once, whole.Feed(all, now));
    Append(at_once, whole.Flush());
    if (by_reads != at_once) Fault("splitting the bytes into reads changed the events");
  }
  return 0;
}
