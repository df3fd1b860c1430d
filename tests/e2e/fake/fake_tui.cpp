// A small full-screen program that behaves the way the editor must towards
// its terminal, so the pty harness can be proven on it: raw mode, alternate
// screen, mouse and paste reporting, redraw on SIGWINCH, and everything undone
// on "q" or SIGTERM. "x" leaves without undoing anything, "e" exits at once
// with the code 3, "s" draws a synchronized frame in two halves a moment
// apart.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int wake[2] = {-1, -1};

void OnSignal(int signal) {
  const char byte = static_cast<char>(signal);
  (void)!write(wake[1], &byte, 1);
}

void Put(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(1, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// The bytes of one read, readable: controls in caret form, non-ASCII as <hex>.
std::string Shown(const char* bytes, ssize_t len) {
  std::string out;
  for (ssize_t i = 0; i < len; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x20 || b == 0x7f) {
      out += '^';
      out += static_cast<char>(b ^ 0x40);
    } else if (b >= 0x80) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02x>", b);
      out += hex;
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

void Draw(const std::string& title, const std::string& keys) {
  winsize size{};
  ioctl(0, TIOCGWINSZ, &size);
  const char* term = std::getenv("TERM");
  const char* colorterm = std::getenv("COLORTERM");
  const char* home = std::getenv("HOME");
  char head[160];
  std::snprintf(head, sizeof head, "FAKE %s %dx%d", title.c_str(), size.ws_col, size.ws_row);
  std::string out = "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
  out += "\x1b[38;2;157;196;255;48;2;32;45;66m";
  out += head;
  out += "\x1b[0m\x1b[2;1HTERM=";
  out += term ? term : "";
  out += " COLORTERM=";
  out += colorterm ? colorterm : "";
  out += " HOME=";
  out += home ? home : "";
  out += "\x1b[3;1Hkeys: " + keys;
  out += "\x1b[" + std::to_string(size.ws_row) + ";1Hbottom";
  out += "\x1b[4;6H\x1b[?25h";
  Put(out);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string title = argc > 1 ? argv[1] : "fake";
  termios saved{};
  if (tcgetattr(0, &saved) != 0) return 2;
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | BRKINT | INPCK | ISTRIP);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (pipe(wake) != 0) return 2;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGWINCH, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  tcsetattr(0, TCSAFLUSH, &raw);
  Put("\x1b[?1049h\x1b[?1000h\x1b[?1002h\x1b[?1006h\x1b[?2004h");
  auto restore = [&saved] {
    Put("\x1b[?2004l\x1b[?1006l\x1b[?1002l\x1b[?1000l\x1b[0m\x1b[?25h\x1b[?1049l");
    tcsetattr(0, TCSAFLUSH, &saved);
  };

  std::string keys;
  Draw(title, keys);
  while (true) {
    pollfd fds[2] = {{0, POLLIN, 0}, {wake[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) {
      char signal = 0;
      if (read(wake[0], &signal, 1) == 1 && signal == SIGTERM) {
        restore();
        std::signal(SIGTERM, SIG_DFL);
        std::raise(SIGTERM);
      }
      Draw(title, keys);
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[256];
      const ssize_t n = read(0, buf, sizeof buf);
      if (n <= 0) return 4;  // the terminal is gone: nothing to restore on
      keys = Shown(buf, n);
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] == 'q') {
          restore();
          return 0;
        }
        if (buf[i] == 'x') return 0;
        if (buf[i] == 'e') std::_Exit(3);
      }
      Draw(title, keys);
      if (keys == "s") {
        Put("\x1b[?2026h\x1b[5;1Hslow");
        usleep(300000);
        Put(" frame\x1b[?2026l");
      }
    }
  }
}
