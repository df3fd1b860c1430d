#include "term/input/input_decoder.hpp"

#include <algorithm>
#include <array>

#include "term/input/report_codes.hpp"
#include "unicode/ascii.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::term {

using report::CodeKey;
using report::IsCursorReport;
using report::LetterKey;
using report::MouseReport;
using report::Params;
using report::ParseParams;
using report::RxvtArrow;
using report::TildeKey;
using report::XtermMods;

namespace {

constexpr char32_t kReplacement = U'\uFFFD';
constexpr size_t kMaxParams = 64;
constexpr std::string_view kPasteEnd = "\x1b[201~";

// C1 controls, which a terminal may also send as Esc and the character 0x40
// below (Esc [ for CSI): CSI, the string terminator ST, and those that open
// a string up to ST: DCS, SOS, OSC, PM, APC.
constexpr char32_t kCsi8 = 0x9B;
constexpr char32_t kSt8 = 0x9C;
constexpr char32_t kOsc8 = 0x9D;
constexpr char32_t kC1Offset = 0x40;
constexpr bool OpensString(char32_t control) {
  return control == 0x90 || control == 0x98 || control == kOsc8 || control == 0x9E ||
         control == 0x9F;
}

}  // namespace

std::vector<Event> InputDecoder::Feed(std::string_view bytes, TimePoint now) {
  std::vector<Event> out;
  FeedInto(bytes, now, out);
  return out;
}

void InputDecoder::FeedInto(std::string_view bytes, TimePoint now, std::vector<Event>& out) {
  now_ = now;
  if (pasting_) out.reserve(out.size() + bytes.size());  // about one key per byte
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // Most of a paste is plain text: the shortest way through.
    if (pasting_ && state_ == State::Ground && unicode::IsPrintableAscii(b)) {
      Emit(out, key::Rune, b, 0);
    } else {
      Byte(b, out);
    }
  }
}

std::optional<InputDecoder::TimePoint> InputDecoder::Deadline() const {
  if (pasting_) return now_ + kPasteWait;
  switch (state_) {
    case State::Ground:
      return std::nullopt;
    case State::Esc:
      return started_ + kEscWait;
    case State::String:
      // A long reply (a clipboard's worth of OSC 52) may take seconds to
      // arrive: only one that stops arriving is given up.
      return StringIsAltKey() ? started_ + kEscWait : now_ + kSequenceWait;
    default:
      return started_ + kSequenceWait;
  }
}

std::vector<Event> InputDecoder::Expire(TimePoint now) {
  std::vector<Event> out;
  const std::optional<TimePoint> deadline = Deadline();
  if (!deadline || *deadline > now) return out;
  if (pasting_) {
    EndPaste(out);
  } else {
    GiveUp(out);
  }
  return out;
}

std::vector<Event> InputDecoder::Flush() {
  std::vector<Event> out;
  if (pasting_) {
    EndPaste(out);
  } else {
    GiveUp(out);
  }
  return out;
}

void InputDecoder::Reset() {
  state_ = State::Ground;
  alt_ = false;
  need_ = 0;
  params_.clear();
  bogus_ = false;
  x10_.clear();
  matched_ = 0;
  string_empty_ = true;
  string_esc_ = false;
  string_need_ = 0;
  string_after_c2_ = false;
  string_alt_key_ = 0;
  string_osc_ = false;
  string_kept_.clear();
}

void InputDecoder::Emit(std::vector<Event>& out, uint16_t key, char32_t rune, uint8_t mods) {
  if (alt_) mods |= mod::Alt;
  alt_ = false;
  out.push_back(KeyEvent{key, rune, mods});
}

// What held input means when nothing more is coming.
void InputDecoder::GiveUp(std::vector<Event>& out) {
  switch (state_) {
    case State::Ground:
      break;
    case State::Esc:
      Emit(out, key::Esc, 0, 0);
      break;
    case State::Csi:
      if (params_.empty() && !bogus_) Emit(out, key::Rune, U'[', mod::Alt);
      break;
    case State::Ss3:
      if (params_.empty()) Emit(out, key::Rune, U'O', mod::Alt);
      break;
    case State::Utf8:
      Emit(out, key::Rune, kReplacement, 0);
      break;
    case State::PasteEnd:
      out.push_back(KeyEvent{key::Esc, 0, 0});
      for (size_t i = 1; i < matched_; ++i) {
        out.push_back(KeyEvent{key::Rune, static_cast<char32_t>(kPasteEnd[i]), 0});
      }
      break;
    case State::String:
      if (StringIsAltKey()) {
        Emit(out, key::Rune, string_alt_key_, mod::Alt);
        if (string_esc_) Emit(out, key::Esc, 0, 0);
      }
      break;
    case State::X10:
    case State::LinuxF:
      break;
  }
  Reset();
}

// A paste whose end marker never came, or input ended inside it. A marker
// begun and cut short was that marker; a character cut short is given up as
// anywhere else.
void InputDecoder::EndPaste(std::vector<Event>& out) {
  if (state_ == State::PasteEnd) {
    Reset();
  } else {
    GiveUp(out);
  }
  pasting_ = false;
  out.push_back(PasteEndEvent{});
}

void InputDecoder::Byte(unsigned char b, std::vector<Event>& out) {
  switch (state_) {
    case State::Ground:
      return pasting_ ? PasteByte(b, out) : Ground(b, out);
    case State::Utf8:
      return Utf8Byte(b, out);
    case State::Esc:
      return EscByte(b, out);
    case State::Csi:
      return CsiByte(b, out);
    case State::Ss3:
      return Ss3Byte(b, out);
    case State::String:
      return StringByte(b, out);
    case State::X10:
      if (b < 0x20) {  // not a mouse report after all
        Reset();
        Byte(b, out);
        return;
      }
      x10_.push_back(static_cast<char>(b));
      if (x10_.size() == 3) FinishX10(out);
      return;
    case State::LinuxF:
      Reset();
      if (b >= 'A' && b <= 'E') {
        Emit(out, key::F(b - 'A' + 1), 0, 0);
      } else {
        Byte(b, out);
      }
      return;
    case State::PasteEnd:
      if (b == static_cast<unsigned char>(kPasteEnd[matched_])) {
        if (++matched_ == kPasteEnd.size()) {
          Reset();
          pasting_ = false;
          out.push_back(PasteEndEvent{});
        }
        return;
      }
      // Pasted text that only looked like the end marker.
      GiveUp(out);
      Byte(b, out);
      return;
  }
}

void InputDecoder::Ground(unsigned char b, std::vector<Event>& out) {
  if (b == 0x1b) {
    state_ = State::Esc;
    alt_ = false;
    started_ = now_;
  } else if (b == 0) {
    Emit(out, key::Rune, U' ', mod::Ctrl);  // Ctrl+Space
  } else if (b < 0x20 || b == 0x7f) {
    Emit(out, b, 0, 0);
  } else if (b < 0x80) {
    Emit(out, key::Rune, b, 0);
  } else {
    StartUtf8(b, out);
  }
}

// What a terminal sends on its own or in reply to a query, in the 8-bit
// form a UTF-8 terminal gives it (the code point in UTF-8; a lone byte
// 0x80-0x9F is broken UTF-8 there): consumed, never keys. Inside a paste
// such code points are text. True when control was one.
bool InputDecoder::StartC1(char32_t control) {
  if (pasting_) return false;
  if (OpensString(control)) {
    started_ = now_;
    StartString(0, control == kOsc8);
    return true;
  }
  if (control == kCsi8) {
    // Keys come with the 7-bit form: the sequence is read and dropped.
    state_ = State::Csi;
    alt_ = false;
    bogus_ = true;
    started_ = now_;
    return true;
  }
  return false;
}

// Esc and a string's letter with nothing after them (but perhaps another
// Esc): the Alt key, once the short wait of a lone Esc is over.
bool InputDecoder::StringIsAltKey() const {
  return string_empty_ && string_alt_key_ != 0;
}

void InputDecoder::StartString(char32_t alt_key, bool osc) {
  Reset();
  state_ = State::String;
  string_alt_key_ = alt_key;
  string_osc_ = osc;
}

// A string's terminator came: an OSC 12 report is the cursor colour.
void InputDecoder::EndString() {
  constexpr std::string_view kCursorColorReport = "12;";
  if (string_osc_ && string_kept_.starts_with(kCursorColorReport)) {
    replies_.cursor_color = string_kept_.substr(kCursorColorReport.size());
  }
  Reset();
}

// A string runs to its terminator: BEL, or ST (Esc \\, U+009C in UTF-8, or
// the byte 0x9C where it cannot be part of a character). Nothing of it is
// delivered, however long it runs. An Esc followed by anything else cuts it
// short and starts what follows.
void InputDecoder::StringByte(unsigned char b, std::vector<Event>& out) {
  if (string_esc_) {
    if (b == '\\') return EndString();
    // Esc and a string's letter, then another Esc: the first was Alt+letter.
    if (StringIsAltKey()) Emit(out, key::Rune, string_alt_key_, mod::Alt);
    Reset();
    state_ = State::Esc;
    started_ = now_;
    return EscByte(b, out);
  }
  const bool continuation = (b & 0xC0) == 0x80;
  if (b == kSt8 && (string_need_ == 0 || (string_need_ == 1 && string_after_c2_))) {
    if (string_need_ == 1 && !string_kept_.empty()) string_kept_.pop_back();  // ST's C2
    return EndString();
  }
  if (b == 0x07) return EndString();
  if (b == 0x1b) {
    string_esc_ = true;
    return;
  }
  string_empty_ = false;
  if (string_osc_) {
    if (string_kept_.size() < kMaxReplyBytes) {
      string_kept_.push_back(static_cast<char>(b));
    } else {
      string_osc_ = false;  // no reply: dropped unread
      string_kept_.clear();
    }
  }
  if (string_need_ > 0 && continuation) {
    --string_need_;
  } else {
    string_need_ = std::max(0, unicode::SequenceLength(b) - 1);
    string_after_c2_ = b == 0xC2;
  }
}

// Inside a bracketed paste only the end marker is special.
void InputDecoder::PasteByte(unsigned char b, std::vector<Event>& out) {
  if (b == 0x1b) {
    state_ = State::PasteEnd;
    matched_ = 1;
  } else if (b != 0) {  // NUL can never be part of a document
    Ground(b, out);
  }
}

void InputDecoder::EscByte(unsigned char b, std::vector<Event>& out) {
  if (b == '[') {
    state_ = State::Csi;
  } else if (b == 'O') {
    state_ = State::Ss3;
  } else if (b == 0x1b) {
    if (alt_) {
      Emit(out, key::Esc, 0, 0);  // Alt+Esc, then a new Esc
    } else {
      alt_ = true;
    }
    started_ = now_;
  } else if (!alt_ && OpensString(b + kC1Offset)) {
    StartString(b, b + kC1Offset == kOsc8);
  } else if (alt_) {
    Emit(out, key::Esc, 0, 0);  // Alt+Esc, then the byte on its own
    state_ = State::Ground;
    Ground(b, out);
  } else {
    alt_ = true;  // Alt+key
    state_ = State::Ground;
    Ground(b, out);
  }
}

void InputDecoder::CsiByte(unsigned char b, std::vector<Event>& out) {
  if (params_.empty() && !bogus_ && b == 'M') {
    state_ = State::X10;
    return;
  }
  if (params_.empty() && !bogus_ && b == '[') {
    state_ = State::LinuxF;
    return;
  }
  if (b >= 0x20 && b <= 0x3F) {
    const bool intermediate = b <= 0x2F;
    // rxvt ends Shift+Insert and friends with '$', an intermediate byte.
    if (b == '$' && !params_.empty() &&
        params_.find_first_not_of("0123456789") == std::string::npos) {
      FinishCsi(b, out);
      Reset();
      return;
    }
    if (!intermediate && !params_.empty() && params_.back() >= 0x20 && params_.back() <= 0x2F) {
      bogus_ = true;  // a parameter after an intermediate
    }
    if (params_.size() < kMaxParams) {
      params_.push_back(static_cast<char>(b));
    } else {
      bogus_ = true;
    }
    return;
  }
  if (b >= 0x40 && b <= 0x7E) {
    if (!bogus_) FinishCsi(b, out);
    Reset();
    return;
  }
  // A byte that cannot be inside a sequence: drop what was collected (an
  // Esc [ on its own was Alt+[) and let the byte count on its own.
  if (params_.empty() && !bogus_) Emit(out, key::Rune, U'[', mod::Alt);
  Reset();
  Byte(b, out);
}

void InputDecoder::FinishCsi(unsigned char final, std::vector<Event>& out) {
  const Params p = ParseParams(params_);
  if (!p.ok || !p.intermediates.empty()) return;
  if (p.marker == '<') {
    if ((final != 'M' && final != 'm') || p.count != 3) return;
    const int b = p.At(0, -1), x = p.At(1, -1), y = p.At(2, -1);
    if (b < 0 || b > 255 || x < 0 || y < 0) return;
    if (auto ev = MouseReport(b, x > 0 ? x - 1 : 0, y > 0 ? y - 1 : 0, final == 'm')) {
      out.push_back(*ev);
    }
    return;
  }
  if (p.marker == '?' && final == 'c') {
    replies_.device_attributes = true;
    return;
  }
  if (p.marker != 0) return;

  if (final == 'R' && IsCursorReport(p)) return;
  if (uint16_t k = LetterKey(final)) {
    Emit(out, k, 0, XtermMods(p.At(1, 1)));
    return;
  }
  switch (final) {
    case 'Z':
      Emit(out, key::Backtab, 0, XtermMods(p.At(1, 1)));
      return;
    case 'a':
    case 'b':
    case 'c':
    case 'd':
      if (p.count == 0) Emit(out, RxvtArrow(final), 0, mod::Shift);
      return;
    case '~':
    case '^':
    case '@':
    case '$': {
      const int n = p.At(0, -1);
      if (final == '~' && n == 200) {
        pasting_ = true;
        alt_ = false;
        out.push_back(PasteStartEvent{});
        return;
      }
      if (final == '~' && n == 201) {
        out.push_back(PasteEndEvent{});
        return;
      }
      if (final == '~' && n == 27 && p.count >= 3) {  // xterm modifyOtherKeys
        if (auto k = CodeKey(p.At(2, -1), XtermMods(p.At(1, 1))))
          Emit(out, k->key, k->rune, k->mods);
        return;
      }
      const uint16_t k = TildeKey(n);
      if (!k) return;
      uint8_t mods = 0;
      if (final == '~') mods = XtermMods(p.At(1, 1));
      if (final == '^') mods = mod::Ctrl;
      if (final == '$') mods = mod::Shift;
      if (final == '@') mods = mod::Ctrl | mod::Shift;
      Emit(out, k, 0, mods);
      return;
    }
    case 'u':  // CSI code ; mods u
      if (auto k = CodeKey(p.At(0, -1), XtermMods(p.At(1, 1)))) Emit(out, k->key, k->rune, k->mods);
      return;
    default:
      return;  // focus reports, keypad centre and the unknown
  }
}

void InputDecoder::FinishX10(std::vector<Event>& out) {
  const int b = static_cast<unsigned char>(x10_[0]) - 32;
  const int x = std::max(0, static_cast<unsigned char>(x10_[1]) - 33);
  const int y = std::max(0, static_cast<unsigned char>(x10_[2]) - 33);
  Reset();
  // The legacy form cannot say which button was released: a release is
  // button code 3, which presses nothing.
  if (auto ev = MouseReport(b, x, y, false)) out.push_back(*ev);
}

void InputDecoder::Ss3Byte(unsigned char b, std::vector<Event>& out) {
  if (b >= 0x30 && b <= 0x3F) {
    if (params_.size() < kMaxParams) params_.push_back(static_cast<char>(b));
    return;
  }
  if (b >= 0x40 && b <= 0x7E) {
    const Params p = ParseParams(params_);
    // Old terminals put the modifier alone: SS3 5 A.
    const uint8_t mods = XtermMods(p.count >= 2 ? p.At(1, 1) : p.At(0, 1));
    uint16_t k = LetterKey(b);
    char32_t rune = 0;
    uint8_t extra = 0;
    if (!k && (k = RxvtArrow(b))) extra = mod::Ctrl;
    if (!k && b == 'M') k = key::Enter;
    // Application keypad: SS3 j..y are * + , - . / 0..9, SS3 X is =.
    if (!k && b >= 'j' && b <= 'y') {
      k = key::Rune;
      rune = U"*+,-./0123456789"[b - 'j'];
    }
    if (!k && b == 'X') {
      k = key::Rune;
      rune = U'=';
    }
    if (k && p.ok) {
      Emit(out, k, rune, mods | extra);
      Reset();
      return;
    }
    if (!params_.empty()) {
      Reset();
      return;
    }
  }
  // Esc O followed by something that is no SS3 key was Alt+O.
  if (params_.empty()) Emit(out, key::Rune, U'O', mod::Alt);
  Reset();
  Byte(b, out);
}

void InputDecoder::StartUtf8(unsigned char b, std::vector<Event>& out) {
  lower_ = 0x80;
  upper_ = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need_ = 1;
    cp_ = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need_ = 2;
    cp_ = b & 0x0F;
    if (b == 0xE0) lower_ = 0xA0;  // no overlong forms
    if (b == 0xED) upper_ = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need_ = 3;
    cp_ = b & 0x07;
    if (b == 0xF0) lower_ = 0x90;
    if (b == 0xF4) upper_ = 0x8F;  // nothing above U+10FFFF
  } else {
    Emit(out, key::Rune, kReplacement, 0);
    return;
  }
  if (!alt_) started_ = now_;
  state_ = State::Utf8;
}

void InputDecoder::Utf8Byte(unsigned char b, std::vector<Event>& out) {
  if (b < lower_ || b > upper_) {
    Emit(out, key::Rune, kReplacement, 0);
    state_ = State::Ground;
    Byte(b, out);
    return;
  }
  cp_ = (cp_ << 6) | (b & 0x3F);
  lower_ = 0x80;
  upper_ = 0xBF;
  if (--need_ == 0) {
    state_ = State::Ground;
    if (!StartC1(cp_)) Emit(out, key::Rune, cp_, 0);
  }
}

}  // namespace tarvo::term
