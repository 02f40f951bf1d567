// A stdio worker's client leaving in each way it can: what the worker takes
// from it afterwards, and what it says and records of the calls it had begun
// and of those still waiting for a thread.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/activity_word.h"
#include "testing/app_presence.h"
#include "testing/audit_lines.h"
#include "testing/nurlo_process.h"
#include "testing/process_readings.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

json systemInfoCall(int id) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", "system_info"}}}};
}

size_t auditedCalls(const std::string& home, const std::string& tool) {
  size_t count = 0;
  for (const json& line : auditLines(home)) count += line.value("tool", "") == tool;
  return count;
}

// A client that closed what it reads answers from, and writes on, over a
// pipe and over a socket pair, with lone calls and with batches of 50.
struct NoReaderCase {
  const char* name;
  bool socketStdio;
  size_t perLine;
};

class StdioNoReader : public ::testing::TestWithParam<NoReaderCase> {};

TEST_P(StdioNoReader, TheFirstAnswerThatCannotBeWrittenEndsTheSession) {
  const NoReaderCase& shape = GetParam();
  NurloProcess worker({.socketStdio = shape.socketStdio});
  worker.request("initialize", initializeParams());
  worker.closeStdout();

  int id = 100;
  size_t offered = 0;
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < until) {
    json line = json::array();
    for (size_t member = 0; member < shape.perLine; ++member) line.push_back(systemInfoCall(id++));
    if (!worker.offerLine((shape.perLine == 1 ? line[0] : line).dump(), std::chrono::seconds(2))) break;
    offered += shape.perLine;
  }
  // What the worker took is at most what it was offered until it took no
  // more (the audit, rotated and pruned, can't count millions).
  EXPECT_LT(offered, 10000u);
  const ExitStatus status = worker.wait(std::chrono::seconds(30));
  EXPECT_TRUE(status.exited && status.code == 0) << status.code;
  EXPECT_LT(auditedCalls(worker.home(), "system_info"), 10000u);
  EXPECT_NE(worker.stderrText().find("] the MCP client no longer reads what this worker writes ("), std::string::npos)
      << worker.stderrText();
  EXPECT_EQ(worker.stderrText().find("NOT hung up"), std::string::npos) << worker.stderrText();
}

INSTANTIATE_TEST_SUITE_P(StdioWorker, StdioNoReader,
                         ::testing::Values(NoReaderCase{"PipeLoneCalls", false, 1},
                                           NoReaderCase{"PipeBatches", false, 50},
                                           NoReaderCase{"SocketPairLoneCalls", true, 1},
                                           NoReaderCase{"SocketPairBatches", true, 50}),
                         [](const auto& info) { return std::string(info.param.name); });

// A question a stdio client's call waits on (the default mode, an app
// running), as the client leaves in each way it can, or cancels the call, or
// only closes its input and the user allows the call within its grace.
enum class Departure { exits, closesInput, cancels, closesInputThenAllowed };

struct DepartureCase {
  const char* name;
  Departure departure;
  bool withdrawn;          // the question is withdrawn, not answered
  bool written;            // the file was written
  std::optional<std::string> confirmation;  // what the audit records as the answer
  const char* answerBegins;  // how the answer read by a client still reading begins; none: no answer
  const char* shown;         // what Activity says of it
};

class StdioQuestionLeft : public ::testing::TestWithParam<DepartureCase> {};

TEST_P(StdioQuestionLeft, TheQuestionIsWithdrawnByTheClientsLeavingNeverExpired) {
  const DepartureCase& c = GetParam();
  NurloProcess worker({.env = {{"QORVEL_CONFIRM", "prompt"}}});
  markAppRunning(worker.home());
  worker.request("initialize", initializeParams("leaving-client"));
  const std::string path = worker.home() + "/asked.txt";
  worker.send({{"jsonrpc", "2.0"},
               {"id", 9},
               {"method", "tools/call"},
               {"params", {{"name", "files_write"}, {"arguments", {{"path", path}, {"content", "a\n"}}}}}});
  const std::string question = publishedQuestion(worker.home());
  ASSERT_FALSE(question.empty()) << worker.stderrText();
  switch (c.departure) {
    case Departure::exits:
      worker.closeStdout();
      worker.closeStdin();
      break;
    case Departure::closesInput:
      worker.closeStdin();
      break;
    case Departure::cancels:
      worker.send({{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", 9}}}});
      break;
    case Departure::closesInputThenAllowed: {
      worker.closeStdin();
      answerQuestion(worker.home(), question, "allowOnce");
      break;
    }
  }
  std::optional<json> answer;
  if (c.answerBegins) {
    while (auto message = worker.readMessage(std::chrono::seconds(30))) {
      if (message->value("id", json()) == 9) {
        answer = message;
        break;
      }
    }
    ASSERT_TRUE(answer) << worker.stderrText();
    const std::string text = answer->at("result").at("content").at(0).at("text");
    EXPECT_TRUE(text.starts_with(c.answerBegins)) << text;
  }
  if (c.departure == Departure::cancels) worker.closeStdin();
  EXPECT_TRUE(worker.wait(std::chrono::seconds(40)).exited) << worker.stderrText();
  EXPECT_EQ(std::filesystem::exists(path), c.written);

  std::optional<json> audited;
  for (const json& line : auditLines(worker.home())) {
    if (line.value("tool", "") == "files_write") audited = line;
  }
  ASSERT_TRUE(audited) << "never audited";
  EXPECT_EQ(audited->value("withdrawn", false), c.withdrawn) << audited->dump();
  if (c.confirmation) {
    EXPECT_EQ(audited->value("confirmation", ""), *c.confirmation) << audited->dump();
  } else {
    EXPECT_FALSE(audited->contains("confirmation")) << audited->dump();
  }
  EXPECT_EQ(activityWord(*audited), c.shown) << audited->dump();
}

INSTANTIATE_TEST_SUITE_P(
    StdioWorker, StdioQuestionLeft,
    ::testing::Values(
        DepartureCase{"Exits", Departure::exits, true, false, std::nullopt, nullptr, "Withdrawn"},
        DepartureCase{"ClosesItsInput", Departure::closesInput, true, false, std::nullopt,
                      "Withdrawn: the client that asked has gone", "Withdrawn"},
        // Taken back by its client: nobody answered it, and nothing failed.
        DepartureCase{"CancelsTheCall", Departure::cancels, false, false, std::nullopt, nullptr, "Withdrawn"},
        DepartureCase{"ClosesItsInputAndIsAllowed", Departure::closesInputThenAllowed, false, true, "allowOnce",
                      "Wrote ", "Done"}),
    [](const auto& info) { return std::string(info.param.name); });

// Calls queued behind the calls at work when the client leaves, in each way
// it can: none of them begins (nobody is owed what it would do), a client
// that still reads is told so under each one's id, and the audit records each
// as never run; the calls at work are stopped where they got to.
enum class Leaves { closesInput, closesOutputAndWritesOn, ends };

// The line of a call the server stopped before it began, its client having
// left: not run (or not asked) and why, with the policy it got (never a
// denial, nor its client's cancellation), and shown as not run.
void expectNotRun(const json& line) {
  const std::string result = line.value("result", "");
  EXPECT_TRUE((result.starts_with("Not run: this worker's client ") &&
               result.ends_with(" before the call began. Nothing was done.")) ||
              (result.starts_with("Not asked: this worker's client ") &&
               result.ends_with(" before the question could be put. Nothing was asked or done.")))
      << line.dump();
  EXPECT_NE(line.value("policy", ""), "deny") << line.dump();
  EXPECT_TRUE(line.value("stoppedByServer", false)) << line.dump();
  EXPECT_TRUE(line.value("unchanged", false)) << line.dump();
  EXPECT_EQ(activityWord(line), "Not run") << line.dump();
}

struct QueuedCase {
  const char* name;
  Leaves leaves;
  bool socketStdio;
};

class StdioCallsNotBegun : public ::testing::TestWithParam<QueuedCase> {};

json toolCall(int id, const std::string& name, const json& arguments) {
  return {
      {"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", name}, {"arguments", arguments}}}};
}

TEST_P(StdioCallsNotBegun, AreNeitherRunNorToldTheyWereStoppedWhereTheyGotTo) {
  const QueuedCase& c = GetParam();
  constexpr int kWaits = 1024;  // the most calls a worker lets wait at once
  constexpr int kThreads = 64;  // the most it runs at once besides
  // Polls, which pause in their thread's place once every place to wait is
  // taken; more than the threads, so that one freed meanwhile (a reader's)
  // takes a poll rather than a queued call.
  constexpr int kPolls = kThreads + 16;
  constexpr int kQueued = 8;
  TempDir home;
  // One session makes every call: its action budget holds none back.
  std::filesystem::create_directories(home.file(".nurlo"));
  std::ofstream(home.file(".nurlo/config.json")) << R"({"policy":{"max_actions_per_session":0}})";
  NurloProcess worker({.env = {{"QORVEL_CONFIRM", "allow"}}, .home = home.path(), .socketStdio = c.socketStdio});
  worker.request("initialize", initializeParams("leaving-client"));

  // Every place to wait taken: those past them are refused at once.
  for (int id = 1; id <= kWaits + 8; ++id) worker.send(toolCall(id, "Wait", {{"seconds", 240}}));
  const std::optional<json> refused = worker.readMessage(std::chrono::seconds(180));
  ASSERT_TRUE(refused && refused->contains("error")) << (refused ? refused->dump() : worker.stderrText());
  // In one write the reader takes whole, so that it runs none of the calls
  // itself: the polls take every thread, the calls behind them queue.
  std::string lines;
  for (int k = 0; k < kPolls; ++k) {
    lines += toolCall(2000 + k, "wait_for_element", {{"title", "never there"}, {"timeout", 120}}).dump() + "\n";
  }
  for (int k = 0; k < kQueued; ++k) {
    const json write = {{"path", home.file(fmt::format("queued-{}", k))}, {"content", "x"}};
    lines += toolCall(3000 + k, "files_write", write).dump() + "\n";
  }
  worker.sendLine(lines + json{{"jsonrpc", "2.0"}, {"id", 3999}, {"method", "ping"}}.dump());
  std::optional<json> pong;
  while ((pong = worker.readMessage(std::chrono::seconds(30))) && pong->value("id", json()) != 3999) {
    // Only the Waits past the places are answered yet.
    if (pong->value("id", 0) > kWaits + 8 || !pong->contains("error")) {
      ADD_FAILURE() << "answered before the client left: " << pong->dump().substr(0, 300);
    }
  }
  ASSERT_TRUE(pong) << worker.stderrText();

  switch (c.leaves) {
    case Leaves::closesInput: worker.closeStdin(); break;
    case Leaves::closesOutputAndWritesOn:
      // The answer that cannot be written tells the worker.
      worker.closeStdout();
      worker.send({{"jsonrpc", "2.0"}, {"id", 4000}, {"method", "ping"}});
      break;
    case Leaves::ends:
      worker.closeStdout();
      worker.closeStdin();
      break;
  }
  std::map<int, json> answers;
  if (c.leaves == Leaves::closesInput) {
    while (auto message = worker.readMessage(std::chrono::seconds(60))) answers[message->value("id", 0)] = *message;
  }
  worker.closeStdin();
  const ExitStatus status = worker.wait(std::chrono::seconds(60));
  EXPECT_TRUE(status.exited) << worker.stderrText();

  std::map<int, json> audited;
  std::map<std::string, size_t> stoppedByServer;
  for (const json& line : auditLines(home.path())) {
    const std::string tool = line.value("tool", "");
    if (tool == "files_write") {
      const std::string path = line.value("target", "");
      audited[std::stoi(path.substr(path.rfind('-') + 1))] = line;
    }
    stoppedByServer[tool] += line.value("stoppedByServer", false);
  }
  for (int k = 0; k < kQueued; ++k) {
    SCOPED_TRACE(k);
    EXPECT_FALSE(std::filesystem::exists(home.file(fmt::format("queued-{}", k)))) << "a queued call ran";
    ASSERT_TRUE(audited.contains(k)) << "never audited";
    expectNotRun(audited[k]);
    if (c.leaves != Leaves::closesInput) continue;
    ASSERT_TRUE(answers.contains(3000 + k)) << "never answered";
    const json& answer = answers[3000 + k];
    EXPECT_EQ(answer.value(json::json_pointer("/error/code"), 0), -32003) << answer.dump();
    EXPECT_EQ(answer.value(json::json_pointer("/error/message"), ""),
              "Stopped by the server: this worker's client closed its input and the call had not begun 10 seconds "
              "later, so it was not run and nothing was done.");
  }
  // The calls at work were stopped where they got to, and recorded so.
  EXPECT_GE(stoppedByServer["Wait"], static_cast<size_t>(kWaits));
  EXPECT_GE(stoppedByServer["wait_for_element"], static_cast<size_t>(kThreads - 1));
  if (c.leaves == Leaves::closesInput) {
    const std::string words =
        " Stopped by the server: this worker's client closed its input and the call was still running 10 seconds "
        "later, so the call was stopped where it had got to.";
    for (const auto& [id, begun] :
         {std::pair{1, "Wait interrupted."}, std::pair{2000, "Waiting was cancelled."}}) {
      ASSERT_TRUE(answers.contains(id)) << id << " never answered";
      const json& answer = answers[id];
      const std::string text = answer.value(json::json_pointer("/result/content/0/text"), "");
      EXPECT_EQ(text, begun + words) << answer.dump().substr(0, 400);
      EXPECT_EQ(answer.value(json::json_pointer("/result/isError"), false), true);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(StdioWorker, StdioCallsNotBegun,
                         ::testing::Values(QueuedCase{"ClosesItsInput", Leaves::closesInput, false},
                                           QueuedCase{"ClosesItsInputOfASocketPair", Leaves::closesInput, true},
                                           QueuedCase{"ClosesItsOutputAndWritesOn", Leaves::closesOutputAndWritesOn,
                                                      false},
                                           QueuedCase{"Ends", Leaves::ends, false}),
                         [](const auto& info) { return std::string(info.param.name); });


// Calls held back, unstarted, while the client is behind in reading its
// answers, when it closes its input and then leaves in each way it still
// can: none of them begins (an output that breaks is no client catching
// up), none puts a question before the user where they would be asked,
// each is recorded once as never run, and a client that reads again late
// is told each was not run.
enum class AfterClosingInput { closesOutput, readsAgainLate };

struct HeldBackCase {
  const char* name;
  AfterClosingInput then;
  bool asking;  // the default mode, with the application running to ask
};

class StdioCallsHeldBack : public ::testing::TestWithParam<HeldBackCase> {};

TEST_P(StdioCallsHeldBack, AreRecordedAsNeverRunAndNeverBegin) {
  const HeldBackCase& c = GetParam();
  constexpr int kReads = 40;  // 2 MB of answers, past the 1 MiB a client may leave untaken
  constexpr int kWrites = 12;
  TempDir home;
  std::filesystem::create_directories(home.file(".nurlo"));
  std::ofstream(home.file(".nurlo/config.json")) << R"({"policy":{"max_actions_per_session":0}})";
  std::ofstream(home.file("page.txt")) << std::string(50'000, 'p');
  if (c.asking) markAppRunning(home.path());
  NurloProcess worker({.env = {{"QORVEL_CONFIRM", c.asking ? "prompt" : "allow"}}, .home = home.path()});
  worker.request("initialize", initializeParams("lagging-client"));

  std::string reads;
  for (int k = 0; k < kReads; ++k) {
    reads += toolCall(100 + k, "files_read", {{"path", "~/page.txt"}, {"maxBytes", 50'000}}).dump() + "\n";
  }
  worker.sendLine(reads + json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "ping"}}.dump());
  // Behind: more than 1 MiB of answers given (past the 64 KiB a pipe holds),
  // and the worker reads nothing more, so a line written stays unread.
  bool behind = false;
  for (const auto until = Clock::now() + std::chrono::seconds(60); !behind && Clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (unreadInput(worker.pid()) == 0) {
      worker.send({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "ping"}});
      continue;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    behind = unreadInput(worker.pid()) > 0 && auditedCalls(home.path(), "files_read") >= 24;
  }
  ASSERT_TRUE(behind) << worker.stderrText();
  // Its input closed, what it sent is read on, and its calls held back.
  std::string writes;
  for (int k = 0; k < kWrites; ++k) {
    writes += toolCall(1000 + k, "files_write", {{"path", home.file(fmt::format("held-{}", k))}, {"content", "x"}})
                  .dump() +
              "\n";
  }
  worker.sendLine(writes);
  worker.closeStdin();
  ASSERT_TRUE(worker.waitForStderr("closed stdin", std::chrono::seconds(30), false));

  std::map<int, json> answers;
  switch (c.then) {
    case AfterClosingInput::closesOutput:
      worker.closeStdout();
      break;
    case AfterClosingInput::readsAgainLate:
      // Past the 10 seconds of grace, by which they are recorded.
      std::this_thread::sleep_for(std::chrono::seconds(12));
      while (auto message = worker.readMessage(std::chrono::seconds(30))) answers[message->value("id", 0)] = *message;
      break;
  }
  const ExitStatus status = worker.wait(std::chrono::seconds(40));
  EXPECT_TRUE(status.exited && status.code == 0) << worker.stderrText();
  EXPECT_EQ(worker.stderrText().find("for your answer"), std::string::npos) << worker.stderrText();

  std::map<int, std::vector<json>> audited;
  for (const json& line : auditLines(home.path())) {
    if (line.value("tool", "") != "files_write") continue;
    const std::string path = line.value("target", "");
    audited[std::stoi(path.substr(path.rfind('-') + 1))].push_back(line);
  }
  for (int k = 0; k < kWrites; ++k) {
    SCOPED_TRACE(k);
    EXPECT_FALSE(std::filesystem::exists(home.file(fmt::format("held-{}", k)))) << "a held-back call ran";
    ASSERT_EQ(audited[k].size(), 1u) << "audited " << audited[k].size() << " times";
    expectNotRun(audited[k][0]);
    EXPECT_FALSE(audited[k][0].contains("confirmation")) << audited[k][0].dump();
    if (c.then != AfterClosingInput::readsAgainLate) continue;
    ASSERT_TRUE(answers.contains(1000 + k)) << "never answered";
    EXPECT_EQ(answers[1000 + k].value(json::json_pointer("/error/code"), 0), -32003) << answers[1000 + k].dump();
    EXPECT_EQ(answers[1000 + k].value(json::json_pointer("/error/message"), ""),
              "Stopped by the server: this worker's client closed its input and the call had not begun 10 seconds "
              "later, so it was not run and nothing was done.");
  }
}

INSTANTIATE_TEST_SUITE_P(StdioWorker, StdioCallsHeldBack,
                         ::testing::Values(HeldBackCase{"ClosesItsOutput", AfterClosingInput::closesOutput, false},
                                           HeldBackCase{"ClosesItsOutputWhereAsked", AfterClosingInput::closesOutput,
                                                        true},
                                           HeldBackCase{"ReadsAgainLate", AfterClosingInput::readsAgainLate, false},
                                           HeldBackCase{"ReadsAgainLateWhereAsked", AfterClosingInput::readsAgainLate,
                                                        true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nurlo::testing
