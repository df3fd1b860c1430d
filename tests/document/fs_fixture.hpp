#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "document/document.hpp"
#include "document/internal.hpp"
#include "document/temp_file.hpp"

namespace tarvo::document::testing {

inline constexpr uid_t kNobody = 65534;
// How an open or a save ended, as a word to compare in tables.
inline std::string Outcome(const Result<Document>& doc) {
  if (doc) return "ok";
  if (doc.error().Is(ErrExternalChange)) return "ErrExternalChange";
  if (doc.error().Is(ErrDestinationExists)) return "ErrDestinationExists";
  return "error: " + doc.error().Message();
}

using document::kTempPrefix;

// The names in dir that begin with prefix.
inline std::vector<std::string> Leftovers(const std::string& dir, std::string_view prefix) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) found.push_back(name);
  }
  return found;
}

// A fresh directory under /tmp, removed with everything in it afterwards.
// Reachable by other users so that privilege-dropping children can use it.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/tarvo-doc-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) {
      ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
      return;
    }
    ::chmod(made, 0755);
    path_ = std::filesystem::canonical(made).string();
  }
  ~TempDir() {
    std::error_code ec;
    // A directory left without write or search permission would stop the removal.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(path_.c_str(), 0700);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

  // Names in the directory that begin with prefix.
  std::vector<std::string> Leftovers(std::string_view prefix) const {
    return testing::Leftovers(path_, prefix);
  }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, std::string_view bytes, mode_t mode = 0644) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  ASSERT_TRUE(out) << "writing " << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// The file's bytes, or nothing if it cannot be read (for instance missing).
inline std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

inline struct stat Lstat(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path << ": " << std::strerror(errno);
  return st;
}

inline bool IsRoot() {
  return ::geteuid() == 0;
}

struct ChildOptions {
  bool as_nobody = false;          // drop to uid/gid 65534 before running
  std::vector<gid_t> groups = {};  // its supplementary groups then
  unsigned timeout_seconds = 10;
};

// Runs fn in a forked child and returns the text it produced. A child that
// hangs is killed after the timeout; a child that dies yields a description
// of how, so the assertion on the text fails visibly.
inline std::string RunInChild(const std::function<std::string()>& fn, ChildOptions options = {}) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return std::string("pipe: ") + std::strerror(errno);
  const pid_t pid = ::fork();
  if (pid < 0) return std::string("fork: ") + std::strerror(errno);
  if (pid == 0) {
    ::close(pipe_fds[0]);
    ::alarm(options.timeout_seconds);
    std::string out;
    if (options.as_nobody && (::setgroups(options.groups.size(), options.groups.data()) != 0 ||
                              ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      out = std::string("dropping privileges: ") + std::strerror(errno);
    } else {
      out = fn();
    }
    size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::write(pipe_fds[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string out;
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0)
    out.append(chunk, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) {
    return "child killed by signal " + std::to_string(WTERMSIG(status)) +
           (WTERMSIG(status) == SIGALRM ? " (timed out)" : "");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "child exited with status " + std::to_string(WEXITSTATUS(status));
  }
  return out;
}

// The document loaded from path, with content as its new text.
inline Document Loaded(const std::string& path, std::string content) {
  Result<Document> doc = Open(path);
  EXPECT_TRUE(doc) << doc.error().Message();
  Document out = doc.value_or(New(path));
  Settle(out);
  out.Content = std::move(content);
  return out;
}

// What a user who loads path, puts content in its place and saves it meets,
// as a word from Outcome. For children that run as another user.
inline std::string LoadAndSave(const std::string& path, std::string content) {
  Result<Document> doc = Open(path);
  if (!doc) return "open failed: " + doc.error().Message();
  Settle(*doc);
  doc->Content = std::move(content);
  return Outcome(Save(*doc));
}

// A scratch directory for saves. Every test leaves the save's hooks empty
// again and checks that no temporary file outlives a save there.
class SaveFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    for (SaveStep step : {SaveStep::Resolved, SaveStep::FirstCheckOpened, SaveStep::Written,
                          SaveStep::Checked, SaveStep::Replaced}) {
      setSaveHook(step, nullptr);
    }
    EXPECT_TRUE(dir_.Leftovers(kTempPrefix).empty());
  }

  TempDir dir_;
};

}  // namespace tarvo::document::testing
