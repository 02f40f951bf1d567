/*
 * Checks the text of uptimes, the names of signals, and how a process ends on a stop signal. The
 * last needs a forked child, since the handling ends the process it runs in. The child reports
 * that its handlers are in place, the parent sends SIGTERM, and a file written by the last step
 * shows that it ran.
 */
#include "support/process_lifecycle.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/file_io.h"
#include "testing/forked_child.h"
#include "testing/temp_dir.h"

namespace nurlo {
namespace {

TEST(ProcessLifecycle, FormatsUptime) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "0.0s"}, {3.42, "3.4s"}, {75, "75.0s"}, {89.94, "89.9s"}, {90, "1m30s"}, {125, "2m05s"}, {3600, "60m00s"},
  };
  // Below 90 seconds the text has tenths; from there minutes and two-digit seconds, so 125 gives
  // 2m05s. Hours are not split off: 3600 gives 60m00s.
  for (const auto& c : cases) EXPECT_EQ(ProcessLifecycle::formatUptime(c.seconds), c.text) << c.seconds;
}

TEST(ProcessLifecycle, NamesSignals) {
  EXPECT_EQ(ProcessLifecycle::name(1), "SIGHUP");
  EXPECT_EQ(ProcessLifecycle::name(2), "SIGINT");
  EXPECT_EQ(ProcessLifecycle::name(15), "SIGTERM");
  EXPECT_EQ(ProcessLifecycle::name(9), "signal 9");
}

// A stop signal ends the process with status 0 once the last step is done;
// a last step that hangs holds the exit up no longer than its bound.
TEST(ProcessLifecycle, StopSignalRunsTheLastStepAndExitsWhateverItDoes) {
  testing::TempDir dir;
  for (const bool hangs : {false, true}) {
    const std::string mark = dir.file(hangs ? "hanging" : "finishing");
    testing::ForkedChild child([&](testing::ForkedChild& self) {
      const int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, STDERR_FILENO);
      ProcessLifecycle::installSignalHandlers([&](int) {
        // Written before the hang, so the file is expected in both rounds.
        FileIO::writeAtomically(mark, "ran");
        while (hangs) std::this_thread::sleep_for(std::chrono::hours(1));
      });
      // Sent only after the handlers are installed; an earlier SIGTERM would kill the child by its
      // default action.
      self.signal();
      // The child never leaves this loop by itself, so a status of 0 comes from the stop handling.
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
      return 1;
    });
    ASSERT_TRUE(child.waitForSignal()) << hangs;
    ::kill(child.pid(), SIGTERM);
    EXPECT_EQ(child.join(), 0) << hangs;
    EXPECT_TRUE(FileIO::exists(mark)) << hangs;
  }
}

}  // namespace
}  // namespace nurlo
