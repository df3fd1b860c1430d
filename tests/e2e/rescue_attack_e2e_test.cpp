// Root edits a file in a directory another user owns. That user swaps the
// directory for a link to one of root's, then root's session ends: the
// rescue must not land where the link leads, and the notice must name the
// file where it really is.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.hpp"
#include "e2e/session_end.hpp"

namespace tarvo::e2e {
namespace {

constexpr uid_t kNobody = 65534;

class RescueAttackE2eTest : public CrashingSessionTest {
 protected:
  // Runs command in dir as the attacker: another user when the test is
  // root, else the same one (the swap works alike).
  bool AsAttacker(const std::string& dir, const std::string& command) {
    const std::string inner = "cd '" + dir + "' && " + command;
    const std::string drop =
        ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    return std::system((drop + "sh -c \"" + inner + "\"").c_str()) == 0;
  }

  std::vector<std::string> Names(const std::string& dir) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(PathOf(dir))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(RescueAttackE2eTest, ARescueIsNeverSentWhereASwappedDirectoryLeads) {
  using End = SessionEnd;
  const struct Case {
    const char* what;
    int signal;
    End end;
  } cases[] = {
      {"SIGHUP", SIGHUP, End::kSignal},
      {"SIGTERM", SIGTERM, End::kSignal},
      {"terminal closed", SIGHUP, End::kHangup},
      {"kill -SEGV", SIGSEGV, End::kSignal},
      {"a write through null", SIGSEGV, End::kFault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(PathOf("home/proj"));
    std::filesystem::create_directories(PathOf("etc"));
    std::filesystem::create_directories(PathOf("roothome"));
    ::chmod(dir_.c_str(), 0755);
    Write("home/proj/x", "attacker's text\n");
    Write("etc/conf", "root's own\n");
    if (::geteuid() == 0) {
      for (const char* mine : {"home", "home/proj", "home/proj/x"}) {
        ASSERT_EQ(::chown(PathOf(mine).c_str(), kNobody, kNobody), 0) << mine;
      }
    }

    LaunchOptions launch{.home = PathOf("roothome"), .title = "x"};
    if (c.end == End::kFault) {
      launch.binary = FAULTING_TARVO;
      launch.args = {"null"};
    }
    std::unique_ptr<PtySession> s = Launch("home/proj/x", std::move(launch));
    if (HasFailure()) return;
    ASSERT_TRUE(s->Send("root's edit "));
    ASSERT_TRUE(s->WaitFor([&] { return s->Row(0).find(" *") != std::string::npos; }, kTimeoutMs))
        << s->ScreenText();

    // No race needed: the swap comes first, the end of the session later.
    ASSERT_TRUE(AsAttacker(PathOf("home"), "mv proj proj.old && ln -s " + PathOf("etc") + " proj"));
    ASSERT_TRUE(EndSession(*s, c.end, c.signal));

    EXPECT_EQ(Names("etc"), std::vector<std::string>{"conf"});
    EXPECT_EQ(Read("etc/conf"), "root's own\n");
    EXPECT_EQ(Names("home/proj.old"), std::vector<std::string>{"x"});
    EXPECT_EQ(Read("roothome/x.tarvo-rescue"), "root's edit attacker's text\n");
    if (c.end != End::kHangup) {
      EXPECT_NE(s->Output().find("tarvo: unsaved changes written to " +
                                 PathOf("roothome/x.tarvo-rescue")),
                std::string::npos)
          << s->Output();
    }
  }
}

}  // namespace
}  // namespace tarvo::e2e
