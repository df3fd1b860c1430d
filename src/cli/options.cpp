#include "cli/options.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <optional>

#include "base/hex.hpp"
#include "unicode/ascii.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::cli {
namespace {

// Exactly one of text and flag is set. Defaults live in Options only, so the
// listing shows the value the parser actually starts from.
struct Declaration {
  std::string_view name;
  std::string_view help;
  std::string Options::*text;
  bool Options::*flag;
};

constexpr Declaration kDeclarations[] = {
    {"mode", "edit or vim", &Options::Mode, nullptr},
    {"file", "path to open (or pass it as a positional argument)", &Options::File, nullptr},
    {"version", "show version", nullptr, &Options::Version},
    {"no-mouse", "leave mouse selection to the terminal", nullptr, &Options::NoMouse},
};

constexpr std::string_view kUsage =
    "tarvo \u2014 mouse-first terminal text editor\n"
    "\n"
    "Usage: tarvo [--mode edit|vim] [--no-mouse] [--] [file]\n"
    "\n"
    "Ctrl+S save  Ctrl+O open  Ctrl+Q quit  F1 help  F4 mode\n"
    "Select with mouse or Shift+arrows. Ctrl+C/X/V copy/cut/paste.\n";

const Declaration* Find(std::string_view name) {
  for (const Declaration& d : kDeclarations) {
    if (d.name == name) return &d;
  }
  return nullptr;
}

std::optional<bool> ParseTruth(std::string_view value) {
  for (std::string_view yes : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (value == yes) return true;
  }
  for (std::string_view no : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (value == no) return false;
  }
  return std::nullopt;
}

Parsed Reject(std::string line) {
  Parsed parsed;
  parsed.outcome = Parsed::Outcome::kError;
  parsed.error = std::move(line);
  return parsed;
}

// Letters, marks, numbers, punctuation and symbols; every space other than
// U+0020 and every control, format or unassigned code point is escaped.
bool IsPrintable(char32_t cp) {
  const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
  return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_SO;
}

void AppendEscapedAscii(std::string& out, unsigned char c) {
  // Escapes with a letter of their own; other control bytes become \xNN.
  static constexpr std::string_view kEscaped = "\"\\\a\b\f\n\r\t\v";
  static constexpr std::string_view kLetters = "\"\\abfnrtv";
  if (const size_t k = kEscaped.find(static_cast<char>(c)); k != std::string_view::npos) {
    out += '\\';
    out += kLetters[k];
  } else if (unicode::IsAsciiControl(c)) {
    out += "\\x";
    AppendHex(out, c, 2);
  } else {
    out += static_cast<char>(c);
  }
}

// The line of a "+LINE" argument, from 0: a plus and decimal digits only.
// A number past any text's end saturates; the editor takes the last line.
std::optional<Line> StartLine(std::string_view arg) {
  if (arg.size() < 2 || arg[0] != '+') return std::nullopt;
  constexpr int64_t kPastAnyText = kMaxDocumentBytes + 1;
  int64_t line = 0;
  for (const char c : arg.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    line = std::min(line * 10 + (c - '0'), kPastAnyText);
  }
  return std::max<int64_t>(line - 1, 0);
}

}  // namespace

Parsed Parse(const std::vector<std::string>& args) {
  Parsed parsed;
  Options& options = parsed.options;
  if (args.size() == 2) {
    if (const std::optional<Line> line = StartLine(args[0])) {
      options.StartLine = *line;
      options.Positional = {args[1]};
      return parsed;
    }
  }
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg == "--") {
      ++i;
      break;
    }
    std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return Reject("bad flag syntax: " + std::string(arg));
    }
    std::optional<std::string_view> value;
    if (const size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const Declaration* declared = Find(name);
    if (!declared) {
      if (name == "h" || name == "help") {
        parsed.outcome = Parsed::Outcome::kHelp;
        return parsed;
      }
      return Reject("flag provided but not defined: -" + std::string(name));
    }
    if (declared->flag) {
      const std::optional<bool> on = value ? ParseTruth(*value) : true;
      if (!on) {
        return Reject("invalid boolean value " + Quote(*value) + " for -" + std::string(name) +
                      ": parse error");
      }
      options.*declared->flag = *on;
      continue;
    }
    if (!value) {
      // The next argument is the value even when it begins with a dash.
      if (i + 1 == args.size()) return Reject("flag needs an argument: -" + std::string(name));
      value = args[++i];
    }
    options.*declared->text = std::string(*value);
  }
  options.Positional.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return parsed;
}

std::string Usage() {
  std::vector<const Declaration*> sorted;
  for (const Declaration& d : kDeclarations) sorted.push_back(&d);
  std::ranges::sort(sorted, {}, &Declaration::name);

  const Options defaults;
  std::string out(kUsage);
  for (const Declaration* d : sorted) {
    out += "  -";
    out += d->name;
    if (d->text) out += " string";
    out += "\n    \t";
    out += d->help;
    if (d->text && !(defaults.*d->text).empty()) {
      out += " (default " + Quote(defaults.*d->text) + ")";
    }
    out += '\n';
  }
  return out;
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (unicode::IsAscii(lead)) {
      AppendEscapedAscii(out, lead);
      ++i;
      continue;
    }
    const auto want = static_cast<size_t>(unicode::SequenceLength(lead));
    const std::string_view sequence = text.substr(i, want);
    if (want == 0 || sequence.size() < want || !unicode::IsValidUtf8(sequence)) {
      // A byte that starts no valid sequence is shown on its own.
      out += "\\x";
      AppendHex(out, lead, 2);
      ++i;
      continue;
    }
    size_t at = 0;
    const char32_t cp = unicode::NextCodePoint(sequence, at);
    if (IsPrintable(cp)) {
      out += sequence;
    } else if (cp < 0x10000) {
      out += "\\u";
      AppendHex(out, cp, 4);
    } else {
      out += "\\U";
      AppendHex(out, cp, 8);
    }
    i += want;
  }
  out += '"';
  return out;
}

}  // namespace tarvo::cli
