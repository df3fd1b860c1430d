#pragma once

#include <cstdio>
#include <string>

namespace tarvo::faults {

// The two texts a save is killed between: large, of different lengths, and
// different in every line, so any mix or truncation shows.
inline std::string Contents(char which) {
  const int lines = which == 'a' ? 65536 : 52000;
  std::string text;
  text.reserve(static_cast<size_t>(lines) * 64);
  char line[80];
  for (int i = 0; i < lines; ++i) {
    std::snprintf(line, sizeof line, "%c %08d the quick brown fox jumps over the lazy dog %c\n",
                  which, i, which);
    text += line;
  }
  return text;
}

}  // namespace tarvo::faults
