#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The page lives beside the sources (__FILE__ may be relative to the build).
const fs::path kSourceDir = TARVO_SOURCE_DIR;
const fs::path kPage = kSourceDir / "doc" / "tarvo.1";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

bool Installed(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

struct Output {
  int status = -1;
  std::string out;
  std::string err;
};

Output Shell(const std::string& command) {
  const fs::path dir = fs::temp_directory_path();
  const fs::path out = dir / ("tarvo-man-out-" + std::to_string(::getpid()));
  const fs::path err = dir / ("tarvo-man-err-" + std::to_string(::getpid()));
  const int raw = std::system((command + " >" + Quote(out) + " 2>" + Quote(err)).c_str());
  Output result;
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = ReadAll(out);
  result.err = ReadAll(err);
  fs::remove(out);
  fs::remove(err);
  return result;
}

class ManPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kPage)) << kPage;
    if (!Installed("man") || !Installed("groff")) {
      GTEST_SKIP() << "man (package man-db) or groff (package groff-base) is not installed; "
                      "the man page was not rendered";
    }
  }
};

TEST_F(ManPageTest, RendersWithoutWarnings) {
  const Output groff = Shell("groff -man -Tutf8 -ww -z " + Quote(kPage));
  EXPECT_EQ(groff.status, 0);
  EXPECT_EQ(groff.err, "");

  const Output man = Shell("MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l " + Quote(kPage));
  EXPECT_EQ(man.status, 0);
  EXPECT_EQ(man.err, "");
  for (const char* heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "KEYS", "MOUSE",
                              "VIM MODE", "FILES AND LIMITS", "EXIT STATUS", "ENVIRONMENT"}) {
    EXPECT_NE(man.out.find(std::string("\n") + heading + "\n"), std::string::npos)
        << "missing section " << heading;
  }
}

TEST_F(ManPageTest, NamesEveryOptionAndVariable) {
  const Output man = Shell("MANWIDTH=200 LC_ALL=C.UTF-8 man -l " + Quote(kPage));
  ASSERT_EQ(man.status, 0);
  for (const char* word : {"--mode", "--file", "--no-mouse", "--version", "--help", "HOME", "TERM",
                           "COLORTERM", ":wq", "VIM / NORMAL"}) {
    EXPECT_NE(man.out.find(word), std::string::npos) << "missing " << word;
  }
}

TEST(ManPageSourceTest, VersionMatchesTheProject) {
  const std::string cmake = ReadAll(kSourceDir / "CMakeLists.txt");
  std::smatch project;
  ASSERT_TRUE(std::regex_search(cmake, project, std::regex(R"(project\(tarvo VERSION ([0-9.]+))")));
  const std::string page = ReadAll(kPage);
  EXPECT_NE(page.find("\"tarvo " + project[1].str() + "\""), std::string::npos)
      << "the .TH line should carry tarvo " << project[1].str();
  EXPECT_NE(page.find(".B tarvo " + project[1].str()), std::string::npos)
      << "--version should be documented as printing tarvo " << project[1].str();
}

}  // namespace
