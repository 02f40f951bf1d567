// Runs the built nurlo binary as a client would: pipes on stdin, stdout and
// stderr, HOME in a fresh folder, and a kill at scope end so no test leaves a
// process behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/temp_dir.h"
#include "testing/build_paths.h"

namespace nurlo::testing {

struct ExitStatus {
  bool exited = false;  // false when killed by a signal
  int code = -1;        // exit status, or the signal number
};

class NurloProcess {
 public:
  struct Options {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;  // added to a minimal environment
    std::optional<std::string> home;         // defaults to a fresh folder
    std::optional<std::string> stdinFile;    // instead of a pipe
    std::optional<std::string> workingDirectory;  // the test's own when none
    // stdin and stdout are one socket of a pair, as Node gives its children,
    // and closeStdin() ends only the direction towards the child.
    bool socketStdio = false;
    // stdin and stdout each a socket pair of its own, closed whole by
    // closeStdin() and closeStdout().
    bool socketPairs = false;
    // The child's descriptor limit, soft and hard alike (so that raising its
    // soft limit to the hard one changes nothing), set before it starts.
    std::optional<unsigned> descriptorLimit;
    // Runs the child as this ordinary user, in the user's own group and no
    // other (a test running as root can give it away); HOME must be open to
    // that user.
    std::optional<uid_t> user;
    // The test keeps a way to fill the child's stderr (fillStderr()).
    bool stderrFillable = false;
    std::string binary = nurlo::testing::nurloBinary();
  };

  explicit NurloProcess(Options options);
  ~NurloProcess();

  pid_t pid() const { return pid_; }
  const std::string& home() const { return home_; }

  // Writes one line (a newline is added) to the child's stdin.
  void sendLine(const std::string& line);
  void send(const nlohmann::json& message) { sendLine(message.dump()); }
  void closeStdin();
  // Writes the line when the child takes it within `patience`; false when it
  // does not, or has closed its input (no SIGPIPE reaches the test).
  bool offerLine(const std::string& line, std::chrono::milliseconds patience);
  // Closes what the test reads the child's answers from (over a socket pair,
  // ends that direction only), as a client that stops reading for good.
  void closeStdout();
  // Closes both as a client that is killed does: a process of its own takes
  // them over from the test and is killed.
  void killClient();
  // Fills the child's stderr and reads it no more, as a client that never
  // drains it: its next write there waits for good. Needs stderrFillable.
  void fillStderr();

  // The next stdout line, or none after the timeout or at end of output.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::optional<nlohmann::json> readMessage(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Sends a request and waits for the response with that id, each message at
  // most `timeout` apart. The wait is long because a sanitized worker's first
  // answer includes its start, which on a machine running the whole suite
  // can take well past ten seconds; a test that expects silence says how long.
  nlohmann::json request(const std::string& method, nlohmann::json params = nlohmann::json::object(),
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

  // Waits until stderr contains the text.
  // With `readingAnswers` false, stdout is left unread meanwhile, as by a
  // client that has stopped reading its answers.
  bool waitForStderr(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                     bool readingAnswers = true);
  std::string stderrText();
  std::string stdoutText();  // what is left unread, after exit

  ExitStatus wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  void signal(int number);

 private:
  void pump(std::chrono::milliseconds timeout, bool readingAnswers = true);

  std::optional<TempDir> ownHome_;
  std::string home_;
  pid_t pid_ = -1;
  bool socketStdio_ = false;
  int stdin_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
  int stderrWriter_ = -1;  // the test's own end into the child's stderr
  int unreadStderr_ = -1;  // stderr_ once it is left full
  std::string outBuffer_;
  std::string errBuffer_;
  std::optional<ExitStatus> status_;
  int nextId_ = 1;
};

// Runs the binary to its end and returns status, stdout and stderr.
struct RunResult {
  ExitStatus status;
  std::string out;
  std::string err;
};
RunResult runNurlo(NurloProcess::Options options);

// The initialize request params of a client named `name`.
nlohmann::json initializeParams(const std::string& name = "test-client", const std::string& version = "2025-06-18");

}  // namespace nurlo::testing
