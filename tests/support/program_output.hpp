#pragma once

// What another program prints, for tests that ask tools such as tput and
// tmux.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::testing {

// Runs args[0], found on PATH, with args and its standard error thrown
// away; in_child runs in the child just before exec. Its standard output,
// or nullopt when it could not run or did not exit with status 0.
inline std::optional<std::string> ProgramOutput(std::vector<std::string> args,
                                                const std::function<void()>& in_child = {}) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDERR_FILENO);
    if (in_child) in_child();
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string printed;
  char buf[4096];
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
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return printed;
}

}  // namespace tarvo::testing
