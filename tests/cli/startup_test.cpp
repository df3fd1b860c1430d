// Runs the built program as a subprocess and checks what a user sees: the
// streams, byte for byte, and the exit status.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "document/document.hpp"

namespace {

namespace fs = std::filesystem;

// The help text, compared byte for byte. It goes to standard error for -h and after each parser
// message.
const std::string kUsage =
    "tarvo \xE2\x80\x94 mouse-first terminal text editor\n"
    "\n"
    "Usage: tarvo [--mode edit|vim] [--no-mouse] [--] [file]\n"
    "\n"
    "Ctrl+S save  Ctrl+O open  Ctrl+Q quit  F1 help  F4 mode\n"
    "Select with mouse or Shift+arrows. Ctrl+C/X/V copy/cut/paste.\n"
    "  -file string\n"
    "    \tpath to open (or pass it as a positional argument)\n"
    "  -mode string\n"
    "    \tedit or vim (default \"edit\")\n"
    "  -no-mouse\n"
    "    \tleave mouse selection to the terminal\n"
    "  -version\n"
    "    \tshow version\n";

// The messages for a file that isn't accepted as UTF-8 text and for a path that isn't a regular
// file. Each is printed with a newline and ends the run with status 1.
const std::string kNotText = "仅支持 UTF-8 文本，不能打开二进制或其他编码文件\n";
const std::string kNotRegular = "仅支持普通文本文件\n";

struct Ran {
  // -1 until the child is reaped; after that, the exit code, or 128 plus the signal for a child
  // killed by one.
  int status = -1;
  std::string out;
  std::string err;
};

// pread reads from offset 0 because the memfd's offset is shared with the child, whose writes left
// it at the end, where a plain read would return nothing.
std::string ReadAll(int fd) {
  std::string data;
  char chunk[4096];
  ssize_t n;
  off_t offset = 0;
  while ((n = pread(fd, chunk, sizeof chunk, offset)) > 0) {
    data.append(chunk, static_cast<size_t>(n));
    offset += n;
  }
  return data;
}

// Runs the program in dir in a session of its own, so it has no controlling
// terminal, with standard input from /dev/null.
Ran RunTarvo(const std::vector<std::string>& args, const fs::path& dir) {
  // argv points into owned, so owned must outlive the exec; the list ends with the null pointer
  // execv needs.
  std::vector<std::string> owned{TARVO_BINARY};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Output goes to memory files rather than pipes, so the child never blocks on a full pipe while
  // the parent only polls waitpid.
  const int out = memfd_create("stdout", MFD_CLOEXEC);
  const int err = memfd_create("stderr", MFD_CLOEXEC);
  Ran run;
  if (out < 0 || err < 0) {
    ADD_FAILURE() << "memfd_create failed";
    return run;
  }
  const pid_t pid = fork();
  // In the child, a new session drops the controlling terminal, the working directory becomes dir,
  // and fds 0 to 2 are replaced. dup2 clears close-on-exec on the new descriptors, so only those
  // copies of the memfds survive the exec.
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    if (setsid() < 0 || chdir(dir.c_str()) != 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
        dup2(err, 2) < 0) {
      // 126 marks a setup that failed and 127 an exec that failed, both before the program could
      // run.
      _exit(126);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    close(out);
    close(err);
    return run;
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls every 5 ms instead of blocking, so a program that hangs is killed after 30 s and reaped,
  // and the test fails rather than hanging.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "tarvo did not end within 30 s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A killed child shows as 128 plus its signal: SIGKILL, 9, gives 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadAll(out);
  run.err = ReadAll(err);
  close(out);
  close(err);
  return run;
}

std::string Describe(const std::vector<std::string>& args) {
  return testing::PrintToString(args);
}

class StartupTest : public testing::Test {
 protected:
  // Builds the shared tree once. empty stays empty for starts that must create nothing, and files
  // holds the inputs. bad.txt and -notes.txt contain a NUL, and latin1.txt a byte that starts no
  // valid sequence.
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "tarvo-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directory(empty());
    fs::create_directory(files());
    fs::create_directory(files() / "folder");
    Write(files() / "good.txt", "hello\nworld\n");
    Write(files() / "bad.txt", std::string("a\0b\n", 4));
    Write(files() / "-notes.txt", std::string("notes\0", 6));
    Write(files() / "latin1.txt", "caf\xE9\n");

    // With no arguments nothing is loaded, so what this start prints is the
    // editor's own failure without a terminal; any start that loads its file
    // successfully must print the same.
    const Ran bare = RunTarvo({}, empty());
    // These ASSERTs abort the suite unless the bare start fails with one line on stderr, since
    // every success case is compared with it.
    ASSERT_EQ(bare.status, 1);
    ASSERT_EQ(bare.out, "");
    ASSERT_FALSE(bare.err.empty());
    ASSERT_EQ(bare.err.find('\n'), bare.err.size() - 1) << "not one line: " << bare.err;
    editor_failure_ = bare.err;
  }

  static void TearDownTestSuite() { fs::remove_all(root_); }

  static void Write(const fs::path& path, const std::string& bytes) {
    // Binary mode writes the bytes as given, NULs included.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static fs::path empty() { return root_ / "empty"; }
  static fs::path files() { return root_ / "files"; }

  static inline fs::path root_;
  static inline std::string editor_failure_;
};

struct ExactCase {
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

void ExpectAll(std::span<const ExactCase> cases, const fs::path& dir) {
  for (const auto& c : cases) {
    const Ran run = RunTarvo(c.args, dir);
    EXPECT_EQ(run.status, c.status) << Describe(c.args);
    EXPECT_EQ(run.out, c.out) << Describe(c.args);
    EXPECT_EQ(run.err, c.err) << Describe(c.args);
  }
}

// Help exits 0 even after other flags. Parser errors exit 2, printing the message, a newline and
// the usage, and a bad value is quoted, so newline, tab and other control bytes appear as escapes.
TEST_F(StartupTest, ParserMessagesAndHelp) {
  const ExactCase cases[] = {
      {{"-h"}, 0, "", kUsage},
      {{"-help"}, 0, "", kUsage},
      {{"--h"}, 0, "", kUsage},
      {{"--help"}, 0, "", kUsage},
      {{"--mode", "Vim", "--help", "a", "b"}, 0, "", kUsage},
      {{"--colour"}, 2, "", "flag provided but not defined: -colour\n" + kUsage},
      {{"-colour=red", "a.txt"}, 2, "", "flag provided but not defined: -colour\n" + kUsage},
      {{"---mode", "vim"}, 2, "", "bad flag syntax: ---mode\n" + kUsage},
      {{"-=vim"}, 2, "", "bad flag syntax: -=vim\n" + kUsage},
      {{"--="}, 2, "", "bad flag syntax: --=\n" + kUsage},
      {{"--mode"}, 2, "", "flag needs an argument: -mode\n" + kUsage},
      {{"--no-mouse", "-file"}, 2, "", "flag needs an argument: -file\n" + kUsage},
      {{"--no-mouse=yes"},
       2,
       "",
       "invalid boolean value \"yes\" for -no-mouse: parse error\n" + kUsage},
      {{"--no-mouse="}, 2, "", "invalid boolean value \"\" for -no-mouse: parse error\n" + kUsage},
      {{"-version=a\"b\\\n\t\x1b"},
       2,
       "",
       "invalid boolean value \"a\\\"b\\\\\\n\\t\\x1b\" for -version: parse error\n" + kUsage},
  };
  ExpectAll(cases, files());
}

// --version prints to standard output and exits 0 before the mode is checked or any file is looked
// at, even with several files. A bad mode exits 2, and so does more than one file by any route.
// "--mode --help" takes --help as the mode, and "good.txt --version" counts as two files because
// parsing stops at good.txt.
TEST_F(StartupTest, VersionModeAndPathChecks) {
  const std::string version = "tarvo 0.1.0\n";
  const std::string bad_mode = "--mode must be edit or vim\n";
  const std::string one_file = "Open one file at a time.\n";
  const ExactCase cases[] = {
      {{"--version"}, 0, version, ""},
      {{"--version", "--mode", "Vim", "a.txt", "b.txt"}, 0, version, ""},
      {{"--mode=", "-version=true", "bad.txt"}, 0, version, ""},
      {{"--mode", "Vim"}, 2, "", bad_mode},
      {{"--mode", ""}, 2, "", bad_mode},
      {{"--mode=vim "}, 2, "", bad_mode},
      {{"--mode", "--help"}, 2, "", bad_mode},
      {{"--mode", "Vim", "a.txt", "b.txt"}, 2, "", bad_mode},
      {{"a.txt", "b.txt"}, 2, "", one_file},
      {{"--file", "a.txt", "b.txt"}, 2, "", one_file},
      {{"a.txt", "--no-mouse"}, 2, "", one_file},
      {{"good.txt", "--version"}, 2, "", one_file},
      // A line only before exactly one file.
      {{"+3", "a.txt", "b.txt"}, 2, "", one_file},
      {{"+x", "a.txt"}, 2, "", one_file},
      {{"--no-mouse", "+3", "a.txt"}, 2, "", one_file},
  };
  ExpectAll(cases, files());
}

TEST_F(StartupTest, LoadingFailuresEndWithStatusOne) {
  const fs::path no_dir = files() / "missing" / "x.txt";
  // The text expected for a missing directory comes from Open itself, run in this process, so the
  // test doesn't fix the system's wording.
  const auto expected = tarvo::document::Open(no_dir.string());
  ASSERT_FALSE(expected.has_value());
  ASSERT_TRUE(expected.error().IsNotExist()) << expected.error().Message();
  const ExactCase cases[] = {
      {{"bad.txt"}, 1, "", kNotText},
      {{"latin1.txt"}, 1, "", kNotText},
      {{"--no-mouse", "bad.txt"}, 1, "", kNotText},
      {{"--file", "bad.txt"}, 1, "", kNotText},
      {{"-file=", "bad.txt"}, 1, "", kNotText},
      {{"--mode=vim", "--", "-notes.txt"}, 1, "", kNotText},
      {{"+3", "bad.txt"}, 1, "", kNotText},
      {{"folder"}, 1, "", kNotRegular},
      {{"--file=folder"}, 1, "", kNotRegular},
      {{no_dir.string()}, 1, "", expected.error().Message() + "\n"},
  };
  ExpectAll(cases, files());
}

// Without a terminal the editor can't start, so every start that gets past parsing and loading
// must fail the same way the bare start did. This includes an empty path, a file not yet created,
// a lone "+3" taken as a name and an overflowing start line.
TEST_F(StartupTest, SuccessfulStartsReachTheEditor) {
  const struct {
    fs::path dir;
    std::vector<std::string> args;
  } cases[] = {
      {empty(), {""}},
      {empty(), {"--file", ""}},
      {empty(), {"--file="}},
      {empty(), {"-mode", "vim"}},
      {empty(), {"--mode=edit", "--no-mouse"}},
      {empty(), {"--mode=Vim", "--mode=vim"}},
      {empty(), {"--version=false"}},
      {empty(), {"new.txt"}},
      {empty(), {"--no-mouse", "new.txt"}},
      {empty(), {"--", "-notes.txt"}},
      {empty(), {"--file", "--version"}},
      {files(), {"good.txt"}},
      {files(), {"--file", "", "good.txt"}},
      {files(), {"--no-mouse=false", "--file", "good.txt"}},
      {files(), {"+2", "good.txt"}},
      {files(), {"+99999999999999999999", "good.txt"}},
      {empty(), {"+3"}},
  };
  for (const auto& c : cases) {
    const Ran run = RunTarvo(c.args, c.dir);
    EXPECT_EQ(run.status, 1) << Describe(c.args);
    EXPECT_EQ(run.out, "") << Describe(c.args);
    EXPECT_EQ(run.err, editor_failure_) << Describe(c.args);
  }
  // A path that does not exist yet is only a name until it is saved.
  EXPECT_TRUE(fs::is_empty(empty()));
}

}  // namespace
