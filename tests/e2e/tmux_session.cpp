#include "e2e/tmux_session.hpp"

#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/program_output.hpp"

namespace tarvo::e2e {

namespace {

using Clock = std::chrono::steady_clock;

int g_sessions = 0;

}  // namespace

Capture::Capture(std::string_view printed, int width, int height)
    : width_(width), height_(height), printed_(printed) {
  vt_ = vterm_new(height, width);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
  // One line a row; the last has no line break after it, so nothing scrolls.
  std::string rows;
  for (size_t at = 0; at < printed.size();) {
    const size_t end = printed.find('\n', at);
    if (!rows.empty() || at > 0) rows += "\r\n";
    rows.append(printed.substr(at, end == std::string_view::npos ? end : end - at));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  vterm_input_write(vt_, rows.data(), rows.size());
}

Capture::~Capture() {
  vterm_free(vt_);
}

ScreenCell Capture::CellAt(int x, int y) const {
  return CellOf(screen_, x, y);
}

std::string Capture::Row(int y) const {
  return RowOf(screen_, width_, y);
}

std::string Capture::Text() const {
  std::string text;
  for (int y = 0; y < height_; ++y) text += Row(y) + "\n";
  return text;
}

TmuxSession::TmuxSession(TmuxOptions options)
    : socket_("tarvo-e2e-" + std::to_string(getpid()) + "-" + std::to_string(g_sessions++)),
      home_(std::move(options.home)),
      width_(options.width),
      height_(options.height) {
  std::vector<std::string> args = {
      "start-server",   ";", "set", "-g", "default-terminal", options.term, ";", "set", "-g",
      "remain-on-exit", "on"};
  for (const std::string& option : options.options) {
    args.insert(args.end(), {";", "set", "-g"});
    const size_t space = option.find(' ');
    args.push_back(option.substr(0, space));
    if (space != std::string::npos) args.push_back(option.substr(space + 1));
  }
  args.insert(args.end(), {";", "new-session", "-d", "-x", std::to_string(width_), "-y",
                           std::to_string(height_), "--"});
  args.insert(args.end(), options.command.begin(), options.command.end());
  if (!Tmux(args)) {
    error_ = "tmux could not start the session";
    return;
  }
  socket_path_ = Tmux({"display", "-p", "#{socket_path}"}).value_or("");
  while (socket_path_.ends_with('\n')) socket_path_.pop_back();
}

TmuxSession::~TmuxSession() {
  Tmux({"kill-server"});
  // The server leaves its socket behind.
  if (!socket_path_.empty()) unlink(socket_path_.c_str());
}

std::optional<std::string> TmuxSession::Tmux(const std::vector<std::string>& args) const {
  std::vector<std::string> all = {"tmux", "-L", socket_, "-f", "/dev/null"};
  all.insert(all.end(), args.begin(), args.end());
  return testing::ProgramOutput(std::move(all), [this] {
    // The server, started by the first command, hands this environment on
    // to the program: no outer tmux, no colour depth but what TERM says.
    unsetenv("TMUX");
    unsetenv("COLORTERM");
    if (!home_.empty()) setenv("HOME", home_.c_str(), 1);
  });
}

bool TmuxSession::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys"};
  args.insert(args.end(), keys.begin(), keys.end());
  return Tmux(args).has_value();
}

Capture TmuxSession::Snapshot() const {
  return Capture(Tmux({"capture-pane", "-p", "-e", "-N"}).value_or(""), width_, height_);
}

bool TmuxSession::WaitFor(const std::function<bool(const Capture&)>& done, int timeout_ms) const {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (done(Snapshot())) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool TmuxSession::WaitForText(std::string_view text, int timeout_ms) const {
  return WaitFor([text](const Capture& c) { return c.Text().find(text) != std::string::npos; },
                 timeout_ms);
}

std::optional<int> TmuxSession::ExitStatus() const {
  const std::optional<std::string> shown =
      Tmux({"display", "-p", "#{pane_dead} #{pane_dead_status}"});
  if (!shown || !shown->starts_with("1 ")) return std::nullopt;
  return std::atoi(shown->c_str() + 2);
}

}  // namespace tarvo::e2e
