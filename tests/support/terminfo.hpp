#pragma once

// A capability of a terminal as the terminfo database spells it out, asked of
// tput, so that the bytes a test expects come from the terminals' own
// description and not from the code under test.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::testing {

// `tput -T term cap params...`; nullopt when the entry or the capability is
// missing (tput then fails).
inline std::optional<std::string> Terminfo(const std::string& term, const std::string& cap,
                                           const std::vector<std::string>& params = {}) {
  std::vector<std::string> args = {"tput", "-T", term, cap};
  args.insert(args.end(), params.begin(), params.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    execvp("tput", argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string printed;
  char buf[256];
  for (;;) {
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n > 0) {
      printed.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(out[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return printed;
}

}  // namespace tarvo::testing
