#pragma once

// A program in the one window of a tmux server of its own, for tests of what
// a real terminal multiplexer makes of tarvo's output. Nothing else of tmux
// is touched: every command names this server's socket, and the server is
// killed when the session goes.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/pty_harness.hpp"

struct VTerm;
struct VTermScreen;

namespace tarvo::e2e {

struct TmuxOptions {
  std::vector<std::string> command = {};  // run directly, without a shell
  std::string term = "screen";       // the window's TERM (tmux's default-terminal)
  // More options for the server, each "name value" ("alternate-screen off").
  std::vector<std::string> options = {};
  int width = 80;
  int height = 24;
  std::string home = {};  // HOME of the program; empty keeps the caller's
};

// The pane as `capture-pane -e` printed it, read back through libvterm.
class Capture {
 public:
  Capture(std::string_view printed, int width, int height);
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  ScreenCell CellAt(int x, int y) const;
  std::string Row(int y) const;  // right halves of wide characters skipped
  std::string Text() const;      // every row, each ending in "\n"
  const std::string& Printed() const { return printed_; }

 private:
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  std::string printed_;
};

class TmuxSession {
 public:
  explicit TmuxSession(TmuxOptions options);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool Started() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  // The server's socket name, for a client to attach with tmux -L.
  const std::string& Socket() const { return socket_; }

  // Keys by tmux's names ("x", "S-Right", "C-q", "Delete"), one argument each.
  bool SendKeys(const std::vector<std::string>& keys);
  Capture Snapshot() const;
  // Captures until done() holds or timeout_ms pass; whether it held.
  bool WaitFor(const std::function<bool(const Capture&)>& done, int timeout_ms) const;
  bool WaitForText(std::string_view text, int timeout_ms) const;
  // The program's exit status once it has ended (its window stays).
  std::optional<int> ExitStatus() const;

 private:
  // tmux with these arguments on this server: what it printed, or nothing
  // when it failed.
  std::optional<std::string> Tmux(const std::vector<std::string>& args) const;

  std::string socket_;  // the name
  std::string socket_path_;
  std::string home_;
  int width_ = 0;
  int height_ = 0;
  std::string error_;
};

}  // namespace tarvo::e2e
