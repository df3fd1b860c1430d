#pragma once

// A capability of a terminal as the terminfo database spells it out, asked of
// tput, so that the bytes a test expects come from the terminals' own
// description and not from the code under test.

#include <optional>
#include <string>
#include <vector>

#include "support/program_output.hpp"

namespace tarvo::testing {

// `tput -T term cap params...`; nullopt when the entry or the capability is
// missing (tput then fails).
inline std::optional<std::string> Terminfo(const std::string& term, const std::string& cap,
                                           const std::vector<std::string>& params = {}) {
  std::vector<std::string> args = {"tput", "-T", term, cap};
  args.insert(args.end(), params.begin(), params.end());
  return ProgramOutput(std::move(args));
}

}  // namespace tarvo::testing
