/*
 * Tests InputDecoder, which turns raw terminal input bytes into key, mouse and paste events. A
 * table of byte strings is decoded whole, split in two at every offset and byte by byte, and each
 * way must give the same events, so read boundaries never change the result. Timed tests drive
 * Feed, Expire, Deadline and Flush with explicit time points: a lone Esc waits 50 ms, an
 * unfinished sequence, string or UTF-8 character waits a second, and a paste ends 5 s after its
 * last byte. A long random run checks that deadlines stay bounded and that the decoder always
 * comes back to decoding plain keys.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "term/input/input_decoder.hpp"

namespace tarvo::term {

// Readable failure output for events.
void PrintTo(const KeyEvent& k, std::ostream* os) {
  // snprintf cuts the text at the buffer's end rather than writing past it.
  char text[64];
  std::snprintf(text, sizeof text, "Key{%u, U+%04X, mods %u}", unsigned{k.key},
                static_cast<unsigned>(k.rune), unsigned{k.mods});
  *os << text;
}
// Buttons print in hex since they are a bit mask.
void PrintTo(const MouseEvent& m, std::ostream* os) {
  char text[64];
  std::snprintf(text, sizeof text, "Mouse{%d,%d buttons 0x%x mods %u}", m.x, m.y,
                unsigned{m.buttons}, unsigned{m.mods});
  *os << text;
}
// The paste markers carry no fields, so only their names are printed.
void PrintTo(const PasteStartEvent&, std::ostream* os) {
  *os << "PasteStart";
}
// Printed the same way as PasteStart.
void PrintTo(const PasteEndEvent&, std::ostream* os) {
  *os << "PasteEnd";
}

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Events = std::vector<Event>;
using TimePoint = InputDecoder::TimePoint;

// A fixed start 1000 s after the clock's epoch, so no time point built from it is the default
// value.
const TimePoint T0 = TimePoint{} + 1000s;

// A key other than a character, with rune 0.
Event K(uint16_t k, uint8_t mods = 0) {
  return KeyEvent{k, 0, mods};
}
// A character key carrying its code point.
Event R(char32_t rune, uint8_t mods = 0) {
  return KeyEvent{key::Rune, rune, mods};
}
// Coordinates are zero-based: the terminal's column 10, row 5 arrive as 9, 4.
Event M(int x, int y, uint16_t buttons, uint8_t mods = 0) {
  return MouseEvent{x, y, buttons, mods};
}
// Shared expected values for the two paste markers.
const Event kPasteStart = PasteStartEvent{};
const Event kPasteEnd = PasteEndEvent{};

// Takes the first list by value so the result can be built from it and returned.
Events Append(Events a, const Events& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Feeds the parts at 1 ms intervals, then lets every deadline pass.
Events Decode(const std::vector<std::string>& parts) {
  // A fresh decoder per call, so no case sees another's held bytes.
  InputDecoder d;
  // Collects events from every Feed in order.
  Events out;
  // Feeding starts at T0 and moves 1 ms per part.
  TimePoint t = T0;
  // Parts arrive 1 ms apart, well inside the 50 ms Esc wait, so an Esc split from its next byte
  // still joins it.
  for (const std::string& part : parts) {
    out = Append(out, d.Feed(part, t));
    t += 1ms;
  }
  // Expiring 10 s on passes every wait, the 5 s paste wait included, so a trailing lone Esc, cut
  // character or open paste is resolved.
  return Append(out, d.Expire(t + 10s));
}

// One row of the decoding table.
struct Case {
  const char* name;
  std::string input;
  Events want;
};

// In xterm's modifier parameter, the value minus one is a mask of shift 1, alt 2, ctrl 4, meta 8:
// "1;6C" is 5 = ctrl and shift, "1;16A" is 15 = all four.
constexpr uint8_t S = mod::Shift, C = mod::Ctrl, A = mod::Alt, Me = mod::Meta;

// Each row must hold however it is split, since SplitReads replays it. SGR mouse codes add 32 for
// motion, 64 to 67 for wheels, and 4, 8, 16 for shift, alt, ctrl: "<69;7;8M" is 64 + 1 + 4, wheel
// down with shift at 6, 7. Legacy X10 bytes are offset by 32 and one-based, so byte 0xff gives 255
// - 32 - 1 = 222.
const std::vector<Case> kCases = {
    // Plain keys and control codes.
    {"ascii", "aZ ~", {R('a'), R('Z'), R(' '), R('~')}},
    {"ctrl letters",
     "\x01\x03\x11\x13\x16\x0f\x1a",
     {K(1), K(3), K(17), K(19), K(22), K(15), K(26)}},
    {"backspaces", "\x08\x7f", {K(key::Backspace), K(key::Backspace2)}},
    {"tab enter linefeed", "\t\r\n", {K(key::Tab), K(key::Enter), K(10)}},
    {"ctrl space", "\0"s, {R(' ', C)}},
    {"lone esc at the end", "\x1b", {K(key::Esc)}},
    // UTF-8.
    {"two three four bytes", "é中😀", {R(U'é'), R(U'中'), R(U'😀')}},
    {"stray continuation",
     "\x80"
     "a",
     {R(U'\uFFFD'), R('a')}},
    {"truncated then ascii",
     "\xe4\xb8"
     "a",
     {R(U'\uFFFD'), R('a')}},
    {"overlong", "\xc0\xaf", {R(U'\uFFFD'), R(U'\uFFFD')}},
    {"surrogate", "\xed\xa0\x80", {R(U'\uFFFD'), R(U'\uFFFD'), R(U'\uFFFD')}},
    {"above U+10FFFF",
     "\xf4\x90\x80\x80",
     {R(U'\uFFFD'), R(U'\uFFFD'), R(U'\uFFFD'), R(U'\uFFFD')}},
    {"truncated at the end", "\xf0\x9f\x98", {R(U'\uFFFD')}},
    {"utf8 cut by esc seq", "\xe4\x1b[A", {R(U'\uFFFD'), K(key::Up)}},
    // Alt.
    {"alt letter", "\x1bx", {R('x', A)}},
    {"alt capital", "\x1bX", {R('X', A)}},
    {"alt non-ascii", "\x1b\xc3\xa9", {R(U'é', A)}},
    {"alt ctrl letter", "\x1b\x01", {K(1, A)}},
    {"alt enter", "\x1b\r", {K(key::Enter, A)}},
    {"alt backspace", "\x1b\x7f", {K(key::Backspace2, A)}},
    {"alt esc", "\x1b\x1b", {K(key::Esc, A)}},
    {"alt esc then key", "\x1b\x1bq", {K(key::Esc, A), R('q')}},
    {"three escs", "\x1b\x1b\x1b", {K(key::Esc, A), K(key::Esc)}},
    {"esc esc sequence is alt", "\x1b\x1b[A", {K(key::Up, A)}},
    {"alt bracket at the end", "\x1b[", {R('[', A)}},
    {"alt O at the end", "\x1bO", {R('O', A)}},
    {"alt bracket then ctrl", "\x1b[\x03", {R('[', A), K(3)}},
    {"alt O then other", "\x1bO\x7f", {R('O', A), K(key::Backspace2)}},
    // Cursor and function keys, CSI and SS3.
    {"csi arrows",
     "\x1b[A\x1b[B\x1b[C\x1b[D",
     {K(key::Up), K(key::Down), K(key::Right), K(key::Left)}},
    {"ss3 arrows",
     "\x1bOA\x1bOB\x1bOC\x1bOD",
     {K(key::Up), K(key::Down), K(key::Right), K(key::Left)}},
    {"home end",
     "\x1b[H\x1b[F\x1bOH\x1bOF",
     {K(key::Home), K(key::End), K(key::Home), K(key::End)}},
    {"ss3 f1-f4",
     "\x1bOP\x1bOQ\x1bOR\x1bOS",
     {K(key::F(1)), K(key::F(2)), K(key::F(3)), K(key::F(4))}},
    {"shift up", "\x1b[1;2A", {K(key::Up, S)}},
    {"alt down", "\x1b[1;3B", {K(key::Down, A)}},
    {"ctrl shift right", "\x1b[1;6C", {K(key::Right, C | S)}},
    {"ctrl home", "\x1b[1;5H", {K(key::Home, C)}},
    {"ctrl shift end", "\x1b[1;6F", {K(key::End, C | S)}},
    {"meta left", "\x1b[1;9D", {K(key::Left, Me)}},
    {"all mods", "\x1b[1;16A", {K(key::Up, S | A | C | Me)}},
    {"shift f1 csi", "\x1b[1;2P", {K(key::F(1), S)}},
    {"ctrl f4 ss3 old form", "\x1bO5S", {K(key::F(4), C)}},
    {"shift tab", "\x1b[Z", {K(key::Backtab)}},
    {"linux console f1 f5", "\x1b[[A\x1b[[E", {K(key::F(1)), K(key::F(5))}},
    {"rxvt shift and ctrl arrows", "\x1b[a\x1bOd", {K(key::Up, S), K(key::Left, C)}},
    {"keypad enter and digits", "\x1bOM\x1bOp\x1bOk", {K(key::Enter), R('0'), R('+')}},
    // CSI n ~ in both numberings.
    {"home insert delete end",
     "\x1b[1~\x1b[2~\x1b[3~\x1b[4~",
     {K(key::Home), K(key::Insert), K(key::Delete), K(key::End)}},
    {"pgup pgdn", "\x1b[5~\x1b[6~", {K(key::PgUp), K(key::PgDn)}},
    {"rxvt home end", "\x1b[7~\x1b[8~", {K(key::Home), K(key::End)}},
    {"f1-f5 vt",
     "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
     {K(key::F(1)), K(key::F(2)), K(key::F(3)), K(key::F(4)), K(key::F(5))}},
    {"f6-f10",
     "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
     {K(key::F(6)), K(key::F(7)), K(key::F(8)), K(key::F(9)), K(key::F(10))}},
    {"f11 f12", "\x1b[23~\x1b[24~", {K(key::F(11)), K(key::F(12))}},
    {"ctrl delete", "\x1b[3;5~", {K(key::Delete, C)}},
    {"shift pgdn", "\x1b[6;2~", {K(key::PgDn, S)}},
    {"ctrl shift f5", "\x1b[15;6~", {K(key::F(5), C | S)}},
    {"rxvt ctrl shift delete",
     "\x1b[3^\x1b[3$\x1b[3@",
     {K(key::Delete, C), K(key::Delete, S), K(key::Delete, C | S)}},
    {"modify other keys", "\x1b[27;5;115~\x1b[27;2;13~", {K(key::Ctrl('s')), K(key::Enter, S)}},
    {"csi u", "\x1b[113;5u\x1b[97;2u\x1b[233u", {K(key::Ctrl('q')), R('A', S), R(U'é')}},
    // Shift+Tab as kitty's protocol and tmux's extended keys send it (Caps
    // Lock, 64 in kitty's mask, changes nothing) is the key Esc [ Z names.
    {"csi u and modify other keys shift tab",
     "\x1b[9;2u\x1b[27;2;9~\x1b[9;6u\x1b[9;66u",
     {K(key::Backtab), K(key::Backtab), K(key::Backtab, C), K(key::Backtab)}},
    {"csi u forms of the other keys the editor uses",
     "\x1b[13;2u\x1b[127;5u\x1b[27u\x1b[9;5u\x1b[32;5u\x1b[105;5u",
     {K(key::Enter, S), K(key::Backspace2, C), K(key::Esc), K(key::Tab, C), R(' ', C),
      K(key::Tab)}},
    // Mouse, SGR.
    {"sgr press release", "\x1b[<0;10;5M\x1b[<0;10;5m", {M(9, 4, button::Primary), M(9, 4, 0)}},
    {"sgr middle secondary",
     "\x1b[<1;1;1M\x1b[<2;1;1M",
     {M(0, 0, button::Middle), M(0, 0, button::Secondary)}},
    {"sgr drag", "\x1b[<32;3;4M", {M(2, 3, button::Primary)}},
    {"sgr motion without button", "\x1b[<35;3;4M", {M(2, 3, 0)}},
    {"sgr wheel",
     "\x1b[<64;1;2M\x1b[<65;1;2M\x1b[<66;1;2M\x1b[<67;1;2M",
     {M(0, 1, button::WheelUp), M(0, 1, button::WheelDown), M(0, 1, button::WheelLeft),
      M(0, 1, button::WheelRight)}},
    {"sgr modifiers",
     "\x1b[<4;2;2M\x1b[<8;2;2M\x1b[<16;2;2M\x1b[<28;2;2M",
     {M(1, 1, 1, S), M(1, 1, 1, A), M(1, 1, 1, C), M(1, 1, 1, S | A | C)}},
    {"sgr shift wheel", "\x1b[<69;7;8M", {M(6, 7, button::WheelDown, S)}},
    {"sgr large coordinates", "\x1b[<0;300;200M", {M(299, 199, button::Primary)}},
    {"sgr zero coordinate clamps", "\x1b[<0;0;0M", {M(0, 0, button::Primary)}},
    {"sgr release of right button", "\x1b[<2;4;4m", {M(3, 3, 0)}},
    // Mouse, legacy X10.
    {"x10 press release", "\x1b[M !!\x1b[M#!!", {M(0, 0, button::Primary), M(0, 0, 0)}},
    {"x10 drag with ctrl", "\x1b[M\x50\x2a\x35", {M(9, 20, button::Primary, C)}},
    {"x10 wheel", "\x1b[M`+,\x1b[Ma+,", {M(10, 11, button::WheelUp), M(10, 11, button::WheelDown)}},
    {"x10 high coordinate", "\x1b[M \xff\xff", {M(222, 222, button::Primary)}},
    // Strings a terminal sends on its own or in reply to a query (xterm's
    // ctlseqs: OSC colour reports, DCS DECRQSS and XTGETTCAP replies; kitty's
    // graphics replies are APC) end at BEL or ST and deliver nothing.
    {"osc colour reply then text",
     "\x1b]11;rgb:1111/2222/3333\x1b\\\x1bP1$r0m\x1b\\hi",
     {R('h'), R('i')}},
    {"osc ended by bel", "\x1b]10;rgb:dfdf/e7e7/f4f4\x07q", {R('q')}},
    {"dcs capability reply", "\x1bP1+r544e=787465726d\x1b\\q", {R('q')}},
    {"apc pm sos", "\x1b_Gi=31;OK\x1b\\\x1b^pm\x1b\\\x1bXsos\x1b\\q", {R('q')}},
    // The 8-bit forms, as a UTF-8 terminal sends them; a lone byte 0x9C
    // ends a string too, where it cannot be part of a character.
    {"8-bit osc apc and dcs",
     "\xc2\x9d"
     "11;rgb:1/2/3\xc2\x9c\xc2\x9f"
     "Gi=1\x07\xc2\x90"
     "1$r0m\x9cq",
     {R('q')}},
    {"8-bit csi reply",
     "\xc2\x9b?1;2c\xc2\x9b"
     "1;1Rq",
     {R('q')}},
    {"lone c1 bytes are broken utf-8", "\x9d\x90q", {R(U'\uFFFD'), R(U'\uFFFD'), R('q')}},
    {"utf-8 text in a string is not cut at 9c", "\x1b]2;\xe2\x80\x9cx\xe2\x80\x9d\x07q", {R('q')}},
    {"controls inside a string", "\x1b]2;a\rb\x03\x7f\x1b\\q", {R('q')}},
    {"a string cut short by a key", "\x1b]11;rgb:1111\x1b[Aq", {K(key::Up), R('q')}},
    {"a string cut short by esc", "\x1bP1$r\x1bx", {R('x', A)}},
    {"unterminated at the end", "\x1b]11;rgb:1111/22", {}},
    {"esc and a string letter alone are alt keys", "\x1b]", {R(']', A)}},
    {"esc p alone", "\x1bP", {R('P', A)}},
    {"esc esc bracket", "\x1b\x1b]", {K(key::Esc, A), R(']')}},
    {"alt bracket twice", "\x1b]\x1b]", {R(']', A), R(']', A)}},
    {"alt bracket then esc", "\x1b]\x1b", {R(']', A), K(key::Esc)}},
    {"an empty string", "\x1b]\x1b\\q", {R('q')}},
    // Bracketed paste.
    {"paste",
     "\x1b[200~ab\r\n\tc\x1b[201~x",
     {kPasteStart, R('a'), R('b'), K(key::Enter), K(10), K(key::Tab), R('c'), kPasteEnd, R('x')}},
    {"paste keeps escapes as text",
     "\x1b[200~\x1b[A\x1bx\x1b\x1b[201~",
     {kPasteStart, K(key::Esc), R('['), R('A'), K(key::Esc), R('x'), K(key::Esc), kPasteEnd}},
    {"paste near miss of end marker",
     "\x1b[200~\x1b[201x\x1b[20\x1b[201~",
     {kPasteStart, K(key::Esc), R('['), R('2'), R('0'), R('1'), R('x'), K(key::Esc), R('['), R('2'),
      R('0'), kPasteEnd}},
    {"paste start inside paste is text",
     "\x1b[200~\x1b[200~\x1b[201~",
     {kPasteStart, K(key::Esc), R('['), R('2'), R('0'), R('0'), R('~'), kPasteEnd}},
    {"paste utf8 and invalid",
     "\x1b[200~中\xff\x1b[201~",
     {kPasteStart, R(U'中'), R(U'\uFFFD'), kPasteEnd}},
    {"paste control codes",
     "\x1b[200~\x11\x7f\x1b[201~",
     {kPasteStart, K(17), K(key::Backspace2), kPasteEnd}},
    {"paste drops nul", "\x1b[200~a\0b\x1b[201~"s, {kPasteStart, R('a'), R('b'), kPasteEnd}},
    {"paste keeps strings as text",
     "\x1b[200~\x1b]0;x\x07\xc2\x9d\x9d\x1b[201~",
     {kPasteStart, K(key::Esc), R(']'), R('0'), R(';'), R('x'), K(7), R(U'\u009D'), R(U'\uFFFD'),
      kPasteEnd}},
    {"empty paste", "\x1b[200~\x1b[201~", {kPasteStart, kPasteEnd}},
    {"stray paste end", "\x1b[201~", {kPasteEnd}},
    // Malformed and unknown sequences go, the keys after them stay.
    {"unknown final", "\x1b[99xq", {R('q')}},
    {"unknown tilde number", "\x1b[99~q", {R('q')}},
    {"private marker on a key", "\x1b[?1;2Aq", {R('q')}},
    {"focus report", "\x1b[I\x1b[Oq", {R('q')}},
    {"intermediate", "\x1b[1 qq", {R('q')}},
    {"parameter after intermediate", "\x1b[1 1Aq", {R('q')}},
    {"control inside csi", "\x1b[1;\x03q", {K(3), R('q')}},
    {"esc inside csi", "\x1b[1;\x1b[Bq", {K(key::Down), R('q')}},
    {"utf8 inside csi", "\x1b[1é", {R(U'é')}},
    {"overlong csi", "\x1b[" + std::string(500, '1') + "Aq", {R('q')}},
    {"too many params", "\x1b[1;2;3;4;5;6;7;8;9;10Aq", {R('q')}},
    {"sgr mouse missing field", "\x1b[<0;5Mq", {R('q')}},
    {"sgr mouse empty field", "\x1b[<;5;5Mq", {R('q')}},
    {"sgr mouse wrong final", "\x1b[<0;5;5Hq", {R('q')}},
    {"sgr wheel release", "\x1b[<64;5;5mq", {R('q')}},
    {"sgr extra buttons", "\x1b[<128;5;5Mq", {R('q')}},
    {"huge coordinates", "\x1b[<0;99999999999;99999999999Mq", {M(999999, 999999, 1), R('q')}},
    {"absurd button code", "\x1b[<99999;1;1Mq", {R('q')}},
    {"x10 cut by a control byte", "\x1b[M \x03q", {K(3), R('q')}},
    {"ss3 with params and unknown final", "\x1bO5zq", {R('q')}},
    {"linux console unknown", "\x1b[[Zq", {R('Z'), R('q')}},
    {"csi u private use and surrogate", "\x1b[57399u\x1b[55296uq", {R('q')}},
};

// The case name is printed with any mismatch.
TEST(InputDecoder, Table) {
  for (const Case& c : kCases) {
    EXPECT_EQ(Decode({c.input}), c.want) << c.name;
  }
}

// However the bytes are split across reads, the events are the same.
TEST(InputDecoder, SplitReads) {
  // Each split point makes two reads of one input.
  for (const Case& c : kCases) {
    // Offsets run from 1 to size - 1, so both parts are non-empty.
    for (size_t i = 1; i < c.input.size(); ++i) {
      EXPECT_EQ(Decode({c.input.substr(0, i), c.input.substr(i)}), c.want) << c.name << " at " << i;
    }
    // Then every byte is fed as a read of its own.
    std::vector<std::string> bytes;
    for (char b : c.input) bytes.emplace_back(1, b);
    EXPECT_EQ(Decode(bytes), c.want) << c.name << " byte by byte";
  }
}

// The deadline is exact: Expire 1 ms before it gives nothing and Expire at it gives the Esc.
TEST(InputDecoder, LoneEscWaitsFiftyMilliseconds) {
  // A fresh decoder holds nothing and has no deadline.
  InputDecoder d;
  // The Esc is held, since it may start a sequence or an Alt key.
  EXPECT_EQ(d.Feed("\x1b", T0), Events{});
  // ASSERT first, as dereferencing an empty deadline is not allowed.
  ASSERT_TRUE(d.Deadline());
  EXPECT_EQ(*d.Deadline(), T0 + 50ms);
  EXPECT_EQ(d.Expire(T0 + 49ms), Events{});
  EXPECT_EQ(d.Expire(T0 + 50ms), Events{K(key::Esc)});
  // Once resolved, nothing is held and no deadline remains.
  EXPECT_FALSE(d.Deadline());
  // A key after the wait is a key of its own, not Alt+key.
  EXPECT_EQ(d.Feed("x", T0 + 60ms), Events{R('x')});
}

// A byte 40 ms after Esc is inside the wait, so the two make Alt+x.
TEST(InputDecoder, KeyWithinTheWaitIsAlt) {
  // Fresh decoder, so the Esc below is the only thing held.
  InputDecoder d;
  EXPECT_EQ(d.Feed("\x1b", T0), Events{});
  EXPECT_EQ(d.Feed("x", T0 + 40ms), Events{R('x', A)});
  // Combining resolves the Esc, so no deadline stays behind.
  EXPECT_FALSE(d.Deadline());
}

// Read boundaries do not decide: bytes that were read late (the caller did
// not expire in between) still complete the sequence.
TEST(InputDecoder, LateReadStillCompletes) {
  // The deadline has passed but Expire was never called, so the Esc is still held and joins the
  // later bytes; only Expire ends a wait.
  InputDecoder d;
  d.Feed("\x1b", T0);
  EXPECT_EQ(d.Feed("[A", T0 + 300ms), Events{K(key::Up)});
}

// Once Esc [ has parameters, the wait is a second, not 50 ms.
TEST(InputDecoder, StartedSequenceWaitsASecond) {
  // Fresh decoder for this chain of waits.
  InputDecoder d;
  d.Feed("\x1b[1;", T0);
  // A deadline must exist before it is read.
  ASSERT_TRUE(d.Deadline());
  EXPECT_EQ(*d.Deadline(), T0 + 1000ms);
  // Still inside the second, so the fragment stays held.
  EXPECT_EQ(d.Expire(T0 + 999ms), Events{});
  EXPECT_EQ(d.Feed("5", T0 + 500ms), Events{});
  // The completed sequence carries parameter 5, ctrl.
  EXPECT_EQ(d.Feed("A", T0 + 900ms), Events{K(key::Up, C)});

  // Given up after the second: the fragment is dropped, later keys count.
  d.Feed("\x1b[1;", T0 + 2s);
  // After the second the fragment is dropped without any event.
  EXPECT_EQ(d.Expire(T0 + 3s), Events{});
  // The next "A" is a plain character, not the end of the dropped sequence.
  EXPECT_EQ(d.Feed("A", T0 + 3s), Events{R('A')});

  // Esc [ with nothing after it becomes Alt+[ only after the long wait.
  d.Feed("\x1b[", T0 + 4s);
  // Esc [ may still begin a sequence, so 50 ms is not enough to call it Alt+[.
  EXPECT_EQ(d.Expire(T0 + 4s + 50ms), Events{});
  // One second after it arrived it finally becomes Alt+[.
  EXPECT_EQ(d.Expire(T0 + 5s), Events{R('[', A)});
}

// A string waits a second for its end; Esc and its letter wait only as a
// lone Esc does before they are the Alt key.
TEST(InputDecoder, StringsWaitASecondAndEscWithTheirLetterFiftyMilliseconds) {
  // Esc ] alone waits 50 ms like a lone Esc, then is Alt+].
  InputDecoder d;
  // Nothing is emitted while it might still open a string.
  EXPECT_EQ(d.Feed("\x1b]", T0), Events{});
  EXPECT_EQ(*d.Deadline(), T0 + 50ms);
  // The wait ends exactly at its deadline.
  EXPECT_EQ(d.Expire(T0 + 50ms), Events{R(']', A)});

  // A byte after the letter makes it a string, with a deadline one second from its start.
  EXPECT_EQ(d.Feed("\x1b]1", T0 + 1s), Events{});
  EXPECT_EQ(*d.Deadline(), T0 + 2s);
  // More bytes do not move the deadline: it still falls at T0 + 2s.
  EXPECT_EQ(d.Feed("1;rgb:1111/", T0 + 1s + 900ms), Events{});
  // At that deadline the unfinished string is dropped with nothing emitted.
  EXPECT_EQ(d.Expire(T0 + 2s), Events{});
  // Dropping the string leaves no deadline behind.
  EXPECT_FALSE(d.Deadline());
  // The rest of the lost string now decodes as keys, its BEL as key 7.
  EXPECT_EQ(d.Feed("2222\x07", T0 + 2s), (Events{R('2'), R('2'), R('2'), R('2'), K(7)}));

  // The 8-bit string opener, 0x9D written as UTF-8, starts a string that waits a second too.
  EXPECT_EQ(d.Feed("\xc2\x9d", T0 + 3s), Events{});
  EXPECT_EQ(*d.Deadline(), T0 + 4s);
}

// Past the longest string the decoder stops swallowing: a string whose end
// was lost gives the keys back.
TEST(InputDecoder, AStringLongerThanTheLimitGivesTheRestBack) {
  // A payload of exactly kMaxStringBytes with its terminator is still swallowed whole.
  const std::string payload(InputDecoder::kMaxStringBytes, 'a');
  // The BEL ends the string and the "q" after it is a key.
  EXPECT_EQ(Decode({"\x1b]" + payload + "\x07q"}), Events{R('q')});
  // Without a terminator, the bytes past the limit come back as keys.
  EXPECT_EQ(Decode({"\x1b]" + payload + "bc"}), (Events{R('b'), R('c')}));
  EXPECT_EQ(Decode({"\x1bP", payload.substr(1), "a", "b\x1b\\"}), (Events{R('b'), R(U'\\', A)}));
}

// A lone UTF-8 lead byte waits a second for the rest of its character.
TEST(InputDecoder, SplitUtf8WaitsASecond) {
  // Fresh decoder for the cut character.
  InputDecoder d;
  // The lead byte alone gives no event.
  EXPECT_EQ(d.Feed("\xe4", T0), Events{});
  EXPECT_EQ(*d.Deadline(), T0 + 1000ms);
  // The rest arriving in time completes the character.
  EXPECT_EQ(d.Feed("\xb8\xad", T0 + 200ms), Events{R(U'中')});
  d.Feed("\xe4", T0 + 2s);
  // Left unfinished past the second, it becomes U+FFFD.
  EXPECT_EQ(d.Expire(T0 + 3s), Events{R(U'\uFFFD')});
}

// A paste waits for its end marker only while input keeps coming: 5 s after
// the last byte it ends as if the marker had come, and keys work again.
TEST(InputDecoder, PasteEndsFiveSecondsAfterItsLastInput) {
  // One timed call on the decoder and the events it must give.
  struct Step {
    std::chrono::milliseconds at;  // after T0
    std::string bytes;             // empty: Expire at that time
    // Events this step must give, in order.
    Events want;
  };
  // A named run of steps on one decoder.
  struct PasteCase {
    const char* name;
    std::vector<Step> steps;
  };
  // In the first case every byte resets the 5 s wait: "c" at 9999 ms moves the end to 14999 ms,
  // and the byte after that decodes as a key again.
  const PasteCase cases[] = {
      {"each byte restarts the wait",
       {{0ms, "\x1b[200~ab", {kPasteStart, R('a'), R('b')}},
        {4999ms, "", {}},
        {4999ms, "\r", {K(key::Enter)}},
        {9998ms, "", {}},
        {9999ms, "c", {R('c')}},
        {14998ms, "", {}},
        {14999ms, "", {kPasteEnd}},
        {15000ms, "\x11", {K(17)}}}},
      {"a slow end marker still ends it",
       {{0ms, "\x1b[200~a\x1b", {kPasteStart, R('a')}},
        {4000ms, "[201", {}},
        {8000ms, "~\x1b", {kPasteEnd}},
        // Outside the paste, an Esc waits its usual short time.
        {8050ms, "", {K(key::Esc)}}}},
      {"an end marker cut short is that marker",
       {{0ms, "\x1b[200~x\x1b[20", {kPasteStart, R('x')}},
        {5000ms, "", {kPasteEnd}},
        {5001ms, "q", {R('q')}}}},
      {"a character cut short is given up",
       {{0ms, "\x1b[200~\xe4\xb8", {kPasteStart}},
        {5000ms, "", {R(U'\uFFFD'), kPasteEnd}},
        {5001ms, "\x1b[A", {K(key::Up)}}}},
      {"an empty paste ends too", {{0ms, "\x1b[200~", {kPasteStart}}, {5000ms, "", {kPasteEnd}}}},
      {"a marker arriving after the end is a stray one",
       {{0ms, "\x1b[200~a", {kPasteStart, R('a')}},
        {6000ms, "", {kPasteEnd}},
        {7000ms, "\x1b[201~b", {kPasteEnd, R('b')}}}},
  };
  // Each case gets a fresh decoder and must leave no deadline at the end.
  for (const PasteCase& c : cases) {
    // Failures name the case, and the step's time is streamed with them.
    SCOPED_TRACE(c.name);
    // Steps of one case share this decoder in order.
    InputDecoder d;
    for (const Step& step : c.steps) {
      // Step times are offsets from T0.
      const TimePoint t = T0 + step.at;
      // An empty byte string means the step calls Expire instead of Feed.
      const Events got = step.bytes.empty() ? d.Expire(t) : d.Feed(step.bytes, t);
      EXPECT_EQ(got, step.want) << "at " << step.at.count() << " ms";
    }
    // Every case ends with nothing held.
    EXPECT_FALSE(d.Deadline());
  }
}

// Flush resolves all held input at once without waiting: a lone Esc becomes a key, an unfinished
// sequence or string is dropped, a cut character becomes U+FFFD, and a paste ends after any such
// character.
TEST(InputDecoder, FlushResolvesWhatIsHeld) {
  // One input and what it plus Flush must give.
  struct FlushCase {
    std::string input;
    Events want;
  };
  const FlushCase cases[] = {
      {"\x1b", {K(key::Esc)}},
      {"\x1b[1;5", {}},
      {"\xf0\x9f", {R(U'\uFFFD')}},
      {"\x1b]11;rgb:11", {}},
      {"\x1b_", {R('_', A)}},
      // The paste ends with the input, as after its wait.
      {"\x1b[200~ab\x1b[20", {kPasteStart, R('a'), R('b'), kPasteEnd}},
      {"\x1b[200~ab\xe4", {kPasteStart, R('a'), R('b'), R(U'\uFFFD'), kPasteEnd}},
  };
  // Each input goes to a fresh decoder at one time point.
  for (const FlushCase& c : cases) {
    InputDecoder d;
    Events got = d.Feed(c.input, T0);
    // Events from Flush follow those of the Feed.
    got = Append(got, d.Flush());
    EXPECT_EQ(got, c.want);
    // After Flush no deadline may remain.
    EXPECT_FALSE(d.Deadline());
  }
}

// Random bytes and damaged real sequences: nothing crashes, every input
// resolves within the sequence wait, and the decoder always recovers.
TEST(InputDecoder, RandomAndMutatedInput) {
  // A fixed seed makes the random run, and any failure, repeat exactly.
  std::mt19937 rng(20240611);
  // Real sequences that the mutating rounds damage.
  const std::vector<std::string> seeds = {
      "\x1b[<0;10;5M",  "\x1b[1;5A",  "\x1b[15;2~", "\x1b[M !!",  "\x1bOP",  "\x1b[200~xy\x1b[201~",
      "\x1b[27;5;115~", "\x1b[97;6u", "é中😀",       "\x1b\x1b[A", "\x1b[[B", "\x1b[3$"};
  // One decoder for the whole run, so state left by one round meets the next.
  InputDecoder d;
  TimePoint t = T0;
  // Counts every event so the end can check that decoding happened.
  size_t events = 0;
  // Each round feeds random bytes or a damaged seed at a later time.
  for (int round = 0; round < 300000; ++round) {
    std::string input;
    // Half the rounds are 1 to 12 random bytes.
    if (rng() % 2) {
      const int n = 1 + static_cast<int>(rng() % 12);
      for (int i = 0; i < n; ++i) input.push_back(static_cast<char>(rng() % 256));
    } else {
      // The other half take a seed and make 1 to 3 edits.
      input = seeds[rng() % seeds.size()];
      const int edits = 1 + static_cast<int>(rng() % 3);
      // The loop stops once the string is empty, as an index modulo zero would be undefined.
      for (int e = 0; e < edits && !input.empty(); ++e) {
        const size_t at = rng() % input.size();
        // Each edit replaces, removes or inserts one byte, or cuts the string short.
        switch (rng() % 4) {
          case 0:
            input[at] = static_cast<char>(rng() % 256);
            break;
          case 1:
            input.erase(at, 1);
            break;
          case 2:
            input.insert(at, 1, static_cast<char>(rng() % 256));
            break;
          default:
            input.resize(at);
            break;
        }
      }
    }
    // Time moves 0 to 79 ms, so some gaps fall inside the Esc wait and some beyond it.
    t += std::chrono::milliseconds(rng() % 80);
    // A quarter of the rounds expire before feeding.
    if (rng() % 4 == 0) events += d.Expire(t).size();
    events += d.Feed(input, t).size();
    // Any pending deadline is checked before it is used.
    if (std::optional<TimePoint> deadline = d.Deadline()) {
      // No deadline lies beyond the current time plus the longer of the sequence and paste waits.
      ASSERT_LE(*deadline, t + std::max(InputDecoder::kSequenceWait, InputDecoder::kPasteWait));
      if (rng() % 4 == 0) {
        // Expiring at the deadline itself must clear it.
        events += d.Expire(*deadline).size();
        ASSERT_FALSE(d.Deadline()) << "still waiting after its deadline";
      }
    }
    // Random bytes rarely close a paste; leave it now and then so the
    // rest of the decoder gets its share.
    if (rng() % 8 == 0) events += d.Feed("\x1b[201~", t).size();
  }
  // The run must have decoded at least one event.
  EXPECT_GT(events, 0u);
  // Leave any paste, let deadlines pass: plain keys decode again.
  d.Feed("\x1b[201~", t);
  // Lets every wait run out.
  d.Expire(t + 2s);
  // After all that, a plain byte decodes as a plain key.
  EXPECT_EQ(d.Feed("q", t + 2s), Events{R('q')});
}

}  // namespace
}  // namespace tarvo::term
