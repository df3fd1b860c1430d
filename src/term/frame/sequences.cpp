/*
 * Spells out the sequences' numbers in decimal and builds CSI and scroll-region strings from them.
 */
#include "term/frame/sequences.hpp"

#include <charconv>

namespace tarvo::term::sequences {

void AppendInt(std::string& out, int n) {
  char buf[16];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, end);
}

std::string Csi(int n, char final) {
  std::string s;
  AppendCsi(s, n, final);
  return s;
}

std::string ScrollRegion(int top, int bottom) {
  std::string s = "\x1b[";
  // The terminal counts rows from 1, so rows 0 to 23 are sent as 1;24.
  AppendInt(s, top + 1);
  s += ';';
  AppendInt(s, bottom + 1);
  s += 'r';
  return s;
}

}  // namespace tarvo::term::sequences
