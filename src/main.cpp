#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.hpp"
#include "cli/options.hpp"
#include "document/document.hpp"
#include "term/frame/printable.hpp"
#include "term/tty/tty_write.hpp"

namespace {

// Every start-up message is one line, and a path in it may hold controls.
// Also said after the editor ran, where a terminal that stopped reading
// must not keep the process alive.
void Say(int fd, std::string_view text) {
  tarvo::term::WriteWithin(fd, tarvo::term::Printable(text) + "\n", tarvo::term::kLeavingWaitMs);
}

void PrintUsage() {
  const std::string usage = tarvo::cli::Usage();
  std::fwrite(usage.data(), 1, usage.size(), stderr);
}

int Start(const std::vector<std::string>& args) {
  using tarvo::cli::Parsed;
  const Parsed parsed = tarvo::cli::Parse(args);
  if (parsed.outcome == Parsed::Outcome::kHelp) {
    PrintUsage();
    return 0;
  }
  if (parsed.outcome == Parsed::Outcome::kError) {
    Say(STDERR_FILENO, parsed.error);
    PrintUsage();
    return 2;
  }
  const tarvo::cli::Options& options = parsed.options;

  // Answered before any other check, so a bad mode or extra paths do not matter.
  if (options.Version) {
    Say(STDOUT_FILENO, "tarvo " TARVO_VERSION);
    return 0;
  }
  const std::optional<tarvo::editor::EditingMode> mode = tarvo::editor::ParseMode(options.Mode);
  if (!mode) {
    Say(STDERR_FILENO, "--mode must be edit or vim");
    return 2;
  }
  const auto& positional = options.Positional;
  if (positional.size() > 1 || (positional.size() == 1 && !options.File.empty())) {
    Say(STDERR_FILENO, "Open one file at a time.");
    return 2;
  }
  const std::string& path = positional.size() == 1 ? positional.front() : options.File;

  tarvo::document::Document doc = tarvo::document::New("");
  if (!path.empty()) {
    auto opened = tarvo::document::Open(path);
    if (!opened) {
      Say(STDERR_FILENO, opened.error().Message());
      return 1;
    }
    doc = std::move(*opened);
  }
  if (auto ran = tarvo::app::Run(std::move(doc), *mode, !options.NoMouse); !ran) {
    Say(STDERR_FILENO, ran.error().Message());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return Start(std::vector<std::string>(argv + 1, argv + argc));
}
