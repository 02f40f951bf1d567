#include "system/process_runner.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/utf8_text.h"

namespace nurlo {
namespace {

using namespace std::chrono_literals;

const std::string kTruncationNote =
    "\n\n[TRUNCATED at 200000 bytes. Narrow the command, or pipe it through head/grep.]";

std::string timeoutNote(const std::string& seconds) {
  return "\n\n[TIMED OUT after " + seconds +
         "s and the command was killed. Raise the timeout argument.]";
}

ProcessOutput sh(const std::string& script, double timeout = 20, std::optional<std::string> input = std::nullopt) {
  return runProcess("/bin/sh", {"-c", script}, input, timeout);
}

// A process is gone once it no longer exists or only waits to be reaped.
bool processIsGoneNow(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

// A killed process takes a moment to die; allow it a generous one.
bool processIsGone(pid_t pid) {
  auto until = std::chrono::steady_clock::now() + 10s;
  while (!processIsGoneNow(pid) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  return processIsGoneNow(pid);
}

TEST(ProcessRunner, ReturnsMergedOutputAndExitStatus) {
  struct Case {
    std::string script;
    ProcessOutput expected;
  };
  const Case cases[] = {
      {"echo out; echo err >&2", {"out\nerr\n", 0}},
      {"printf partial; exit 3", {"partial", 3}},
      {"exit 255", {"", 255}},
      {"kill -9 $$", {"", SIGKILL}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sh(c.script), c.expected) << c.script;
  }
}

TEST(ProcessRunner, TimeoutsThatAreNotPositiveFiniteMeanTheDefault) {
  for (double timeout : {0.0, -5.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
    EXPECT_EQ(sh("echo ok", timeout), (ProcessOutput{"ok\n", 0})) << timeout;
  }
}

TEST(ProcessRunner, StandardInputIsThePipeOrTheNullDevice) {
  struct Case {
    std::optional<std::string> input;
    std::string expected;
  };
  const Case cases[] = {
      {std::string("hello\nworld"), "hello\nworld"},
      {std::string(), ""},  // a pipe closed at once
      {std::nullopt, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runProcess("/bin/cat", {}, c.input, 20), (ProcessOutput{c.expected, 0}));
  }
  EXPECT_EQ(sh("test -p /dev/stdin && echo pipe", 20, std::string()).output, "pipe\n");
  EXPECT_EQ(sh("test -c /dev/stdin && echo device").output, "device\n");
}

TEST(ProcessRunner, LargeInputThatTheChildIgnoresDoesNotHangTheRun) {
  std::string input(4 << 20, 'x');
  EXPECT_EQ(sh("echo done", 20, input), (ProcessOutput{"done\n", 0}));
}

TEST(ProcessRunner, MissingExecutableFailsToLaunch) {
  ProcessOutput result = runProcess("/nonexistent/tool", {"a"}, std::nullopt, 5);
  EXPECT_EQ(result, (ProcessOutput{"Failed to launch /nonexistent/tool: No such file or directory", -1}));
}

TEST(ProcessRunner, OutputIsCappedWithoutSplittingACharacter) {
  struct Case {
    std::string name;
    std::string script;
    std::string unit;  // what the child repeats
  };
  const Case cases[] = {
      {"ascii", "head -c 300000 /dev/zero | tr '\\0' x", "x"},
      // Three-byte characters: 200,000 is not a multiple of three.
      {"euro signs", "i=0; while [ $i -lt 100 ]; do printf '%01000d' 0 | sed 's/0/\xE2\x82\xAC/g'; i=$((i+1)); done",
       "\xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    ProcessOutput result = sh(c.script);
    EXPECT_EQ(result.status, 0) << c.name;
    ASSERT_TRUE(result.output.ends_with(kTruncationNote)) << c.name;
    std::string kept = result.output.substr(0, result.output.size() - kTruncationNote.size());
    std::size_t whole = kProcessOutputCap / c.unit.size();
    std::string expected;
    for (std::size_t i = 0; i < whole; ++i) expected += c.unit;
    EXPECT_EQ(kept, expected) << c.name;
  }
}

TEST(ProcessRunner, OutputOfExactlyTheCapIsNotTruncated) {
  ProcessOutput result = sh("head -c 200000 /dev/zero | tr '\\0' y");
  EXPECT_EQ(result.output, std::string(kProcessOutputCap, 'y'));
}

TEST(ProcessRunner, InvalidBytesAreReplacedNotDropped) {
  ProcessOutput result = sh("printf 'ok \\377 fine \\303'; exit 4");
  EXPECT_EQ(result, (ProcessOutput{"ok \xEF\xBF\xBD fine \xEF\xBF\xBD", 4}));
}

TEST(ProcessRunner, TimeOutStopsTheWholeProcessGroup) {
  struct Case {
    std::string name;
    std::string script;  // prints the pid of a background member first
    double timeout;
    std::string seconds;
  };
  const Case cases[] = {
      {"polite", "sleep 300 & echo $!; wait", 1.9, "1"},
      // Ignoring SIGTERM is inherited by the background sleep too.
      {"deaf to SIGTERM", "trap '' TERM; sleep 300 & echo $!; wait; wait; sleep 300", 1, "1"},
      // The child ends on SIGTERM at once; its background member does not.
      {"orphan left behind", "sh -c 'trap \"\" TERM; exec sleep 300' & echo $!; sleep 300", 1, "1"},
  };
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    ProcessOutput result = sh(c.script, c.timeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s) << c.name;
    EXPECT_EQ(result.status, -1) << c.name;
    ASSERT_TRUE(result.output.ends_with(timeoutNote(c.seconds))) << c.name << ": " << result.output;
    pid_t background = std::stoi(result.output);
    EXPECT_TRUE(processIsGone(background)) << c.name;
    if (!processIsGone(background)) ::kill(background, SIGKILL);
  }
}

TEST(ProcessRunner, TruncationNoteComesBeforeTheTimeOutNote) {
  ProcessOutput result = sh("head -c 300000 /dev/zero | tr '\\0' z; sleep 300", 1);
  EXPECT_EQ(result.status, -1);
  EXPECT_EQ(result.output, std::string(kProcessOutputCap, 'z') + kTruncationNote + timeoutNote("1"));
}

TEST(ProcessRunner, WhatTheChildLeftInItsGroupEndsWithIt) {
  struct Case {
    std::string name;
    std::string script;  // prints the pid of a background member first
  };
  const Case cases[] = {
      {"holding the output", "sleep 300 & echo $!"},
      {"output elsewhere", "sleep 300 >/dev/null 2>&1 & echo $!"},
      {"deaf to SIGTERM and SIGHUP", "trap '' TERM HUP; nohup sleep 300 >/dev/null 2>&1 & echo $!"},
  };
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    ProcessOutput result = sh(c.script, 100);
    // The pipe closes with the last member, so no wait for the output.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms) << c.name;
    EXPECT_EQ(result.status, 0) << c.name;
    EXPECT_EQ(result.output.find("TIMED OUT"), std::string::npos) << c.name;
    pid_t background = std::stoi(result.output);
    EXPECT_TRUE(processIsGoneNow(background)) << c.name;
    if (!processIsGone(background)) ::kill(background, SIGKILL);
  }
}

TEST(ProcessRunner, AProcessThatLeftTheGroupIsNotFollowed) {
  auto start = std::chrono::steady_clock::now();
  // The command ends only once the process has moved to a session of its own.
  std::string ready = ::testing::TempDir() + "/left-the-group-" + std::to_string(::getpid());
  std::remove(ready.c_str());
  ProcessOutput result = sh("setsid sh -c 'echo > " + ready + "; exec sleep 300' >/dev/null 2>&1 & while [ ! -s " +
                                ready + " ]; do sleep 0.05; done; echo $!",
                            100);
  std::remove(ready.c_str());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
  EXPECT_EQ(result.status, 0) << result.output;
  pid_t escaped = std::stoi(result.output);
  EXPECT_FALSE(processIsGoneNow(escaped));
  ::kill(escaped, SIGKILL);
}

TEST(ProcessRunner, CancellationKillsTheGroupAtOnce) {
  std::stop_source cancel;
  std::jthread canceller([&cancel] {
    std::this_thread::sleep_for(300ms);
    cancel.request_stop();
  });
  auto start = std::chrono::steady_clock::now();
  ProcessOutput result =
      runProcess("/bin/sh", {"-c", "trap '' TERM; sleep 300 & echo $!; wait"}, std::nullopt, 100, cancel.get_token());
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, 2s);  // no grace period for a SIGTERM the command ignores
  EXPECT_EQ(result.status, -1);
  EXPECT_TRUE(result.output.ends_with("\n\n[STOPPED: the call was cancelled and the command was killed.]"))
      << result.output;
  pid_t background = std::stoi(result.output);
  EXPECT_TRUE(processIsGone(background));
  if (!processIsGone(background)) ::kill(background, SIGKILL);

  // Already cancelled: nothing is left to run.
  std::stop_source done;
  done.request_stop();
  EXPECT_EQ(runProcess("/bin/sleep", {"300"}, std::nullopt, 100, done.get_token()).status, -1);
}

TEST(ProcessRunner, ChildStartsUnblockedInItsOwnProcessGroup) {
  sigset_t stopSignals, previous;
  sigemptyset(&stopSignals);
  for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stopSignals, number);
  pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
  auto previousPipe = ::signal(SIGPIPE, SIG_IGN);
  ProcessOutput result = runProcess("/bin/grep", {"-E", "^(SigBlk|SigIgn|NSpgid|NSpid)", "/proc/self/status"},
                                    std::nullopt, 20);
  ::signal(SIGPIPE, previousPipe);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);

  EXPECT_NE(result.output.find("SigBlk:\t0000000000000000\n"), std::string::npos) << result.output;
  auto field = [&](const std::string& name) {
    auto at = result.output.find(name + ":\t");
    return at == std::string::npos ? std::string() : result.output.substr(at, result.output.find('\n', at) - at)
                                                         .substr(name.size() + 2);
  };
  unsigned long long ignored = std::stoull(field("SigIgn"), nullptr, 16);
  EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << "SIGPIPE must not stay ignored";
  EXPECT_FALSE(field("NSpid").empty());
  EXPECT_EQ(field("NSpgid"), field("NSpid"));
}

TEST(ProcessRunner, RunCommandRunsTheTextThroughTheZShell) {
  EXPECT_EQ(runCommand("print -r -- $ZSH_NAME; exit 7", CommandMode::shell, 20), (ProcessOutput{"zsh\n", 7}));
}

TEST(Utf8Text, RepairsAndCuts) {
  EXPECT_EQ(Utf8Text::repaired("a\xC3\xA9z"), "a\xC3\xA9z");
  EXPECT_EQ(Utf8Text::repaired("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
  EXPECT_EQ(Utf8Text::repaired("\xE2\x82"), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf8Text::lengthWithoutPartialTail("ab\xE2\x82"), 2u);
  EXPECT_EQ(Utf8Text::lengthWithoutPartialTail("ab\xE2\x82\xAC"), 5u);
  EXPECT_EQ(Utf8Text::lengthWithoutPartialTail("ab\xF0\x9F\x98"), 2u);
}

}  // namespace
}  // namespace nurlo
