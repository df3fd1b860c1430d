/*
 * Checks the command-line parser and the quoting used in its messages. Parse takes the arguments
 * after the program name and returns an outcome (options, help or error), the parsed options and
 * an error text. The tests read the options only when the outcome is kOptions. Quote wraps text in
 * double quotes and escapes whatever can't be shown as it is.
 */
#include "cli/options.hpp"

#include <gtest/gtest.h>

namespace tarvo::cli {
namespace {

using Outcome = Parsed::Outcome;

// The expected result of Parse for one argument list; mode is "edit" when no --mode is given.
struct ValueCase {
  std::vector<std::string> args;
  std::string mode;
  std::string file;
  bool version;
  bool no_mouse;
  std::vector<std::string> positional;
};

TEST(ParseTest, Values) {
  // Flags take one or two dashes and a value after = or as the next argument, even one that starts
  // with a dash. The last of a repeated flag wins, and "-file=" with its empty value leaves b.txt
  // as a positional. Boolean flags take a value only after =.
  const ValueCase cases[] = {
      {{}, "edit", "", false, false, {}},
      {{"--mode=vim"}, "vim", "", false, false, {}},
      {{"-mode", "vim"}, "vim", "", false, false, {}},
      {{"--mode", "-x"}, "-x", "", false, false, {}},
      {{"--mode", "--"}, "--", "", false, false, {}},
      {{"--mode="}, "", "", false, false, {}},
      {{"--mode=a=b"}, "a=b", "", false, false, {}},
      {{"--mode=vim", "-mode", "edit"}, "edit", "", false, false, {}},
      {{"--file", "a.txt"}, "edit", "a.txt", false, false, {}},
      {{"-file=", "b.txt"}, "edit", "", false, false, {"b.txt"}},
      {{"--no-mouse"}, "edit", "", false, true, {}},
      {{"-no-mouse=false"}, "edit", "", false, false, {}},
      {{"--no-mouse", "--no-mouse=0"}, "edit", "", false, false, {}},
      {{"--version", "--mode", "Vim", "a", "b"}, "Vim", "", true, false, {"a", "b"}},
      // Parsing stops at the first non-option, a lone "-" and after "--".
      {{"a.txt", "--no-mouse"}, "edit", "", false, false, {"a.txt", "--no-mouse"}},
      {{"--no-mouse", "a.txt"}, "edit", "", false, true, {"a.txt"}},
      {{"--", "-notes.txt"}, "edit", "", false, false, {"-notes.txt"}},
      {{"--", "--", "x"}, "edit", "", false, false, {"--", "x"}},
      {{"-", "--version"}, "edit", "", false, false, {"-", "--version"}},
      {{""}, "edit", "", false, false, {""}},
      {{"a.txt", "--colour"}, "edit", "", false, false, {"a.txt", "--colour"}},
  };
  for (const auto& c : cases) {
    const Parsed parsed = Parse(c.args);
    const std::string label = testing::PrintToString(c.args);
    // An error outcome ends the test at once, since the options it carries would mean nothing.
    ASSERT_EQ(parsed.outcome, Outcome::kOptions) << label << ": " << parsed.error;
    EXPECT_EQ(parsed.options.Mode, c.mode) << label;
    EXPECT_EQ(parsed.options.File, c.file) << label;
    EXPECT_EQ(parsed.options.Version, c.version) << label;
    EXPECT_EQ(parsed.options.NoMouse, c.no_mouse) << label;
    EXPECT_EQ(parsed.options.Positional, c.positional) << label;
  }
}

// "+LINE FILE" is how less and other programs hand a file to $EDITOR: only
// exactly that, as the first argument with one more after it; anything
// else parses as without it.
TEST(ParseTest, StartLine) {
  const struct {
    std::vector<std::string> args;
    // The stored line counts from 0: "+12" gives 11, "+1" and "+0" both give 0, and a number too
    // large for any document is clamped to kMaxDocumentBytes.
    int64_t line;  // from 0
    std::vector<std::string> positional;
  } cases[] = {
      {{"+12", "a.txt"}, 11, {"a.txt"}},
      {{"+1", "a.txt"}, 0, {"a.txt"}},
      {{"+0", "a.txt"}, 0, {"a.txt"}},
      {{"+007", "a.txt"}, 6, {"a.txt"}},
      {{"+99999999999999999999999999", "a.txt"}, kMaxDocumentBytes, {"a.txt"}},
      // The one argument after it is the file, whatever it looks like.
      {{"+3", "-notes.txt"}, 2, {"-notes.txt"}},
      {{"+3", "--"}, 2, {"--"}},
      {{"+3", "+4"}, 2, {"+4"}},
      {{"+3", ""}, 2, {""}},
      // Not a line: paths, as before.
      {{"+3"}, 0, {"+3"}},
      {{"+", "a.txt"}, 0, {"+", "a.txt"}},
      {{"+x", "a.txt"}, 0, {"+x", "a.txt"}},
      {{"+3x", "a.txt"}, 0, {"+3x", "a.txt"}},
      {{"+-3", "a.txt"}, 0, {"+-3", "a.txt"}},
      {{"+ 3", "a.txt"}, 0, {"+ 3", "a.txt"}},
      {{"+Ù£", "a.txt"}, 0, {"+Ù£", "a.txt"}},  // an Arabic-Indic three
      {{"+3", "a.txt", "b.txt"}, 0, {"+3", "a.txt", "b.txt"}},
      {{"a.txt", "+3"}, 0, {"a.txt", "+3"}},
      {{"--", "+3", "a.txt"}, 0, {"+3", "a.txt"}},
  };
  for (const auto& c : cases) {
    const Parsed parsed = Parse(c.args);
    const std::string label = testing::PrintToString(c.args);
    ASSERT_EQ(parsed.outcome, Outcome::kOptions) << label << ": " << parsed.error;
    // Line(0) is what a missing or rejected start line leaves behind.
    EXPECT_EQ(parsed.options.StartLine, Line(c.line)) << label;
    EXPECT_EQ(parsed.options.Positional, c.positional) << label;
    EXPECT_EQ(parsed.options.Mode, "edit") << label;
    EXPECT_FALSE(parsed.options.NoMouse) << label;
  }
  // After an option it is no line either.
  const Parsed after_option = Parse({"--no-mouse", "+3", "a.txt"});
  // Here parsing starts with an option, so "+3" is no longer the first argument and stays a path.
  EXPECT_EQ(after_option.options.StartLine, Line(0));
  EXPECT_EQ(after_option.options.Positional, (std::vector<std::string>{"+3", "a.txt"}));
}

TEST(ParseTest, TruthValues) {
  // Each value follows an earlier =false, so only the value itself can make NoMouse true.
  for (const char* yes : {"1", "t", "T", "true", "TRUE", "True"}) {
    const Parsed parsed = Parse({"--no-mouse=false", std::string("--no-mouse=") + yes});
    ASSERT_EQ(parsed.outcome, Outcome::kOptions) << yes;
    EXPECT_TRUE(parsed.options.NoMouse) << yes;
  }
  for (const char* no : {"0", "f", "F", "false", "FALSE", "False"}) {
    // --version first sets Version, so a false result shows that the value turned it off.
    const Parsed parsed = Parse({"--version", std::string("-version=") + no});
    ASSERT_EQ(parsed.outcome, Outcome::kOptions) << no;
    EXPECT_FALSE(parsed.options.Version) << no;
  }
  // Spelling is strict: an empty value, mixed case such as tRUE, a leading space, a 2 and words
  // such as yes or on are all errors.
  for (const char* bad : {"", "yes", "no", "tRUE", "2", " true", "on"}) {
    EXPECT_EQ(Parse({std::string("--no-mouse=") + bad}).outcome, Outcome::kError) << bad;
  }
}

// Help wins only when it comes before the first error. Parsing stops at the help flag, so a later
// unknown flag is never seen, while an unknown flag that comes first is an error. Messages name
// the flag with one dash whatever was typed, and a bad value is shown quoted, with escapes.
TEST(ParseTest, HelpAndErrors) {
  const struct {
    std::vector<std::string> args;
    Outcome outcome;
    std::string error;
  } cases[] = {
      {{"-h"}, Outcome::kHelp, ""},
      {{"--help"}, Outcome::kHelp, ""},
      {{"-help=x"}, Outcome::kHelp, ""},
      {{"--mode", "vim", "--h", "--colour"}, Outcome::kHelp, ""},
      {{"--colour"}, Outcome::kError, "flag provided but not defined: -colour"},
      {{"--colour=red"}, Outcome::kError, "flag provided but not defined: -colour"},
      {{"--help", "--colour"}, Outcome::kHelp, ""},
      {{"--colour", "--help"}, Outcome::kError, "flag provided but not defined: -colour"},
      {{"---mode"}, Outcome::kError, "bad flag syntax: ---mode"},
      {{"-=vim"}, Outcome::kError, "bad flag syntax: -=vim"},
      {{"--=vim"}, Outcome::kError, "bad flag syntax: --=vim"},
      {{"--mode"}, Outcome::kError, "flag needs an argument: -mode"},
      {{"--file", "a", "-file"}, Outcome::kError, "flag needs an argument: -file"},
      {{"--no-mouse=yes"},
       Outcome::kError,
       "invalid boolean value \"yes\" for -no-mouse: parse error"},
      {{"-version=\n"}, Outcome::kError, "invalid boolean value \"\\n\" for -version: parse error"},
  };
  for (const auto& c : cases) {
    const Parsed parsed = Parse(c.args);
    const std::string label = testing::PrintToString(c.args);
    EXPECT_EQ(parsed.outcome, c.outcome) << label;
    EXPECT_EQ(parsed.error, c.error) << label;
  }
}

TEST(QuoteTest, Table) {
  const struct {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x01\x1b\x7f", 4), R"("\x00\x01\x1b\x7f")"},
      {"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80",
       "\"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80\""},
      // Bytes that start no valid sequence, each on its own.
      {"caf\xE9", R"("caf\xe9")"},
      {"\xE4\xB8", R"("\xe4\xb8")"},
      {"\xE4\xB8x", R"("\xe4\xb8x")"},
      {"\x80\xBF", R"("\x80\xbf")"},
      {"\xC0\xAF", R"("\xc0\xaf")"},
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},
      {"\xF4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
      // Valid but not printable: C1 control, no-break space, line separator, tag.
      {"\xC2\x85", R"("\u0085")"},
      {"\xC2\xA0", R"("\u00a0")"},
      {"\xE2\x80\xA8", R"("\u2028")"},
      {"\xF3\xA0\x80\x81", R"("\U000e0001")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.text), c.quoted) << c.quoted;
}

}  // namespace
}  // namespace tarvo::cli
