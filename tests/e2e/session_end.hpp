#pragma once

// Ending a session the ways the rescue tests end it: by a signal, by the
// terminal hanging up, or by a fault in the build that faults on F12.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <optional>
#include <string_view>

#include "e2e/e2e_fixture.hpp"
#include "e2e/pty_harness.hpp"

namespace tarvo::e2e {

enum class SessionEnd { kSignal, kHangup, kFault };

// The key the faulting build faults on.
inline constexpr std::string_view kFaultKey = "\x1b[24~";

// Ends s as `end` says and waits for it, which must die of `signal` (the
// one sent, or the one a fault brings).
inline ::testing::AssertionResult EndSession(PtySession& s, SessionEnd end, int signal) {
  if (end == SessionEnd::kHangup) {
    s.Hangup();
  } else if (end == SessionEnd::kFault) {
    if (!s.Send(kFaultKey)) return ::testing::AssertionFailure() << "F12 not sent";
  } else if (!s.Signal(signal)) {
    return ::testing::AssertionFailure() << "signal " << signal << " not sent";
  }
  const std::optional<int> status = s.WaitExit(kTimeoutMs);
  if (!status) return ::testing::AssertionFailure() << "still running\n" << s.Output();
  if (!WIFSIGNALED(*status) || WTERMSIG(*status) != signal) {
    return ::testing::AssertionFailure() << "status " << *status << "\n" << s.Output();
  }
  return ::testing::AssertionSuccess();
}

// A temporary directory, and no core files from the sessions that crash.
class CrashingSessionTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    if (HasFatalFailure()) return;
    getrlimit(RLIMIT_CORE, &core_);
    const rlimit none{0, core_.rlim_max};
    setrlimit(RLIMIT_CORE, &none);
  }
  void TearDown() override {
    setrlimit(RLIMIT_CORE, &core_);
    TempDirTest::TearDown();
  }

 private:
  rlimit core_{};
};

}  // namespace tarvo::e2e
