#pragma once

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>

// The parameterised sequences a frame is drawn with, each written once, as
// terminfo spells them for the terminals that have them.
namespace tarvo::term::sequences {

// Finals of "ESC [ n final": the characters inserted and deleted at the
// cursor (ich, dch), the scroll region moved up and down (indn, rin), lines
// inserted and deleted at the cursor's row (il, dl).
inline constexpr char kInsertCharacters = '@';
inline constexpr char kDeleteCharacters = 'P';
inline constexpr char kScrollUp = 'S';
inline constexpr char kScrollDown = 'T';
inline constexpr char kInsertLines = 'L';
inline constexpr char kDeleteLines = 'M';

// The cursor's place and pen saved, and both restored (sc, rc).
inline constexpr std::string_view kSaveCursor = "\x1b" "7";
inline constexpr std::string_view kRestoreCursor = "\x1b" "8";

// The rest of the cursor's row erased in the current background (el).
inline constexpr std::string_view kEraseToEndOfLine = "\x1b[K";

// Where bytes would go when only their number matters: a renderer weighs
// ways of drawing a frame by the bytes each would write, and writes the
// same sequences into this to count them, so a count never drifts from
// what is sent.
class ByteCount {
 public:
  ByteCount& operator+=(char) {
    ++size_;
    return *this;
  }
  ByteCount& operator+=(std::string_view bytes) {
    size_ += bytes.size();
    return *this;
  }
  void Add(size_t bytes) { size_ += bytes; }
  size_t size() const { return size_; }

 private:
  size_t size_ = 0;
};

// The characters of n in decimal.
constexpr int DecimalDigits(int n) {
  if (n < 0) return n == INT_MIN ? 11 : 1 + DecimalDigits(-n);
  int digits = 1;
  for (long long bound = 10; n >= bound; bound *= 10) ++digits;
  return digits;
}

void AppendInt(std::string& out, int n);
inline void AppendInt(ByteCount& out, int n) {
  out.Add(static_cast<size_t>(DecimalDigits(n)));
}

// "ESC [" n final, with n left out when it is the default 1.
template <class Out>
void AppendCsi(Out& out, int n, char final) {
  out += "\x1b[";
  if (n != 1) AppendInt(out, n);
  out += final;
}
std::string Csi(int n, char final);
inline size_t CsiSize(int n) {
  ByteCount count;
  AppendCsi(count, n, 'm');
  return count.size();
}

// Scrolling limited to rows [top, bottom], counted from 0 (csr).
std::string ScrollRegion(int top, int bottom);

}  // namespace tarvo::term::sequences
