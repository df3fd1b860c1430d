// The training run of a profile-guided build: drives an instrumented tarvo
// in a pseudo-terminal through what a person does most (open, go to a line,
// type, delete, move, page, wheel, click, undo) one key at a time, as a
// person would, then through the heavier commands (find, replace all, a
// large paste, save), and quits it cleanly so that it writes its profile.
// What it never runs is compiled for size, so it runs every command whose
// speed matters.
//
//   train TARVO WORKDIR
//
// A training that cannot run says why and ends with 0: the build goes on
// without a profile rather than failing for it.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace {

// Text like a program's or a note's: words of varied length, some lines
// with CJK or an emoji, a few indented, one in a few blank.
std::string MakeText(size_t size) {
  static constexpr std::string_view kWords[] = {
      "the",   "editor", "keeps", "every", "line", "of",   "text", "in",       "pieces", "return",
      "value", "int",    "for",   "while", "if",   "else", "a",    "terminal", "cursor", "row"};
  static constexpr std::string_view kWide[] = {"漢字", "テキスト", "편집", "🙂"};
  std::string text;
  text.reserve(size + 128);
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  while (text.size() < size) {
    if (next(12) == 0) {
      text += '\n';
      continue;
    }
    text.append(next(4) * 2, ' ');
    const size_t words = 3 + next(10);
    for (size_t w = 0; w < words; ++w) {
      if (w) text += ' ';
      text += next(15) == 0 ? kWide[next(4)] : kWords[next(20)];
    }
    text += '\n';
  }
  return text;
}

class Session {
 public:
  Session(const char* tarvo, const std::string& file) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    pid_ = forkpty(&fd_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      setenv("TERM", "xterm-256color", 1);
      setenv("COLORTERM", "truecolor", 1);
      setenv("LANG", "C.UTF-8", 1);
      execl(tarvo, tarvo, file.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Session() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  bool started() const { return pid_ > 0; }

  // Sends one key and waits for what it draws, so that every key is one
  // frame as when typed.
  void Key(std::string_view key) {
    // A paste is more than the terminal's buffer holds: what tarvo draws
    // meanwhile is read, so that neither side waits for the other.
    while (!key.empty()) {
      const short ready = Wait(POLLIN | POLLOUT, 2000);
      // Only a hang-up: tarvo is gone.
      if (!(ready & (POLLIN | POLLOUT)) || ((ready & POLLIN) && !ReadSome())) return;
      if (ready & POLLOUT) {
        const ssize_t n = write(fd_, key.data(), std::min<size_t>(key.size(), 4096));
        if (n <= 0) return;
        key.remove_prefix(static_cast<size_t>(n));
      }
    }
    // A key that changes nothing (an undo with nothing left) draws nothing.
    Drain(/*first_ms=*/500);
  }
  void Keys(std::string_view keys) {
    for (char c : keys) Key(std::string_view(&c, 1));
  }
  void Repeat(std::string_view key, int times) {
    for (int i = 0; i < times; ++i) Key(key);
  }
  // Output until it has been quiet a while; the first part may take long.
  void Drain(int first_ms) {
    for (int wait = first_ms; Wait(POLLIN, wait) && ReadSome(); wait = 5) {
    }
  }
  // Quits, dropping the changes; only a program that ends as it should
  // writes its profile. Says what went wrong, if anything.
  bool Quit(const std::string& file) {
    Key("\x11");
    Key("d");
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
      Drain(10);
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
        std::fprintf(stderr, "train: tarvo on %s ended with wait status %#x\n", file.c_str(),
                     status);
        return false;
      }
    }
    std::fprintf(stderr, "train: tarvo on %s did not quit\n", file.c_str());
    return false;
  }

 private:
  // The events of `events` that the terminal is ready for within `ms`;
  // 0 when none is, or it is gone.
  short Wait(short events, int ms) const {
    pollfd p{fd_, events, 0};
    int ready;
    do {
      ready = poll(&p, 1, ms);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 ? p.revents : 0;
  }
  // Reads what tarvo drew, to throw away; false once it is gone.
  bool ReadSome() const {
    char buffer[65536];
    return read(fd_, buffer, sizeof buffer) > 0;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  bool ended_ = false;
};

std::string Wheel(bool down, int column, int row) {
  return "\x1b[<" + std::to_string(down ? 65 : 64) + ';' + std::to_string(column) + ';' +
         std::to_string(row) + 'M';
}

std::string Click(int column, int row) {
  const std::string at = std::to_string(column) + ';' + std::to_string(row);
  return "\x1b[<0;" + at + "M\x1b[<0;" + at + 'm';
}

bool Train(const char* tarvo, const std::string& file, size_t size) {
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << MakeText(size);
    if (!out) {
      std::fprintf(stderr, "train: cannot write %s\n", file.c_str());
      return false;
    }
  }
  Session s(tarvo, file);
  if (!s.started()) {
    std::perror("train: forkpty");
    return false;
  }
  s.Drain(10000);
  s.Key("\x07");
  s.Keys("40\r");
  s.Keys("typing along a line until it is wider than the screen and the view follows it");
  s.Keys(" sideways, then a little further");
  s.Key("\r");
  s.Keys("a new line");
  s.Repeat("\x7f", 12);
  s.Repeat("\x1b[B", 30);
  s.Repeat("\x1b[A", 30);
  s.Repeat("\x1b[C", 20);
  s.Repeat("\x1b[D", 20);
  s.Repeat("\x1b[6~", 4);
  s.Repeat("\x1b[5~", 4);
  for (int i = 0; i < 12; ++i) s.Key(Wheel(true, 30, 10));
  for (int i = 0; i < 12; ++i) s.Key(Wheel(false, 30, 10));
  s.Key(Click(20, 8));
  s.Keys("clicked");
  s.Repeat("\x1a", 6);
  s.Repeat("\x19", 3);
  s.Key("\x1b[F");
  s.Key("\x1b[H");
  s.Key("\x06");
  s.Keys("editor\r");
  s.Repeat("\x1bOR", 3);
  s.Key("\x12");
  s.Keys("the\rQQ\ry");
  s.Key("\x1b[200~" + MakeText(256 * 1024) + "\x1b[201~");
  s.Key("\x1b[1;5F");
  s.Key("\x1b[1;5H");
  s.Key("\x13");
  s.Keys("saved");
  return s.Quit(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: train TARVO WORKDIR\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const std::string dir = argv[2];
  // A small file and one large enough for the paths of large files.
  const bool small = Train(argv[1], dir + "/small.txt", 10 * 1024);
  const bool large = Train(argv[1], dir + "/large.txt", 6 * 1024 * 1024);
  if (!small || !large) {
    std::fprintf(stderr,
                 "train: warning: the training run did not end cleanly; "
                 "the build goes on with what profile it has\n");
  }
  return 0;
}
