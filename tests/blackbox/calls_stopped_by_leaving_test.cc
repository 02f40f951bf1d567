// A call the server stops because its client left while it ran, in every way
// a client can leave it and still read: the answer is the call's own, saying
// how far it got, with the server's words, and the audit names the server's
// stop, not a cancellation by the client. A stdio client that no longer
// reads, however it goes, has its calls stopped at once; and a stop signal
// ending the process leaves each call at work recorded where it got to.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <signal.h>

#include "testing/activity_word.h"
#include "testing/app_presence.h"
#include "testing/audit_lines.h"
#include "testing/cpu_time.h"
#include "testing/http_worker_process.h"
#include "testing/nurlo_process.h"
#include "testing/temp_dir.h"
#include "testing/typed_letters.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

enum class Leaving { halfClose, sessionDeleted, stdioInputClosed };
enum class Tool { type, drag, waitForElement, wait };

constexpr const char* kScene = R"json({"displays": [{"frame": [0, 0, 1440, 900]}],
  "applications": [{"pid": 801, "bundleId": "com.example.Writer", "name": "Writer", "frontmost": true,
    "focus": "body", "windows": [{"title": "Letter", "frame": [0, 0, 1400, 880], "main": true,
      "children": [{"key": "body", "role": "AXTextArea", "frame": [10, 40, 1300, 800]}]}]}]})json";

// Each runs well past the moment its client leaves: over stdio, past the
// 10 seconds a worker gives a client that closed its input.
json callOf(Tool tool, int id, size_t letters = 20'000) {
  json arguments;
  std::string name;
  switch (tool) {
    case Tool::type:
      name = "Type";
      arguments = {{"text", std::string(letters, 'q')}};
      break;
    case Tool::drag: {
      name = "Drag";
      json path = json::array();
      for (int i = 0; i < 400; ++i) path.push_back({{"x", 100 + (i % 2) * 1000}, {"y", 100 + (i / 2 % 7) * 100}});
      arguments = {{"path", path}, {"human", true}};
      break;
    }
    case Tool::waitForElement:
      name = "wait_for_element";
      arguments = {{"title", "never there"}, {"timeout", 120}};
      break;
    case Tool::wait:
      name = "Wait";
      arguments = {{"seconds", 120}};
      break;
  }
  return {{"jsonrpc", "2.0"},
          {"id", id},
          {"method", "tools/call"},
          {"params", {{"name", name}, {"arguments", arguments}}}};
}

// How each tool's own words begin when it was stopped: a wait's are the
// whole of them, as it acted on nothing.
std::string ownWords(Tool tool) {
  switch (tool) {
    case Tool::type: return "Typing was cancelled after ";
    case Tool::drag: return "The drag was cancelled before it finished, ";
    case Tool::waitForElement: return "Waiting was cancelled.";
    case Tool::wait: return "Wait interrupted.";
  }
  return "";
}

std::string serverWords(Leaving leaving) {
  switch (leaving) {
    case Leaving::halfClose:
      return "Stopped by the server: this request's client shut its side of the connection (or left) while the "
             "call waited, so the call was stopped where it had got to.";
    case Leaving::sessionDeleted:
      return "Stopped by the server: this request's session ended while the call waited, so the call was stopped "
             "where it had got to.";
    case Leaving::stdioInputClosed:
      return "Stopped by the server: this worker's client closed its input and the call was still running 10 "
             "seconds later, so the call was stopped where it had got to.";
  }
  return "";
}

// The pointer's drag events the simulated desktop saw.
size_t draggedEvents(const std::string& eventLog) {
  size_t dragged = 0;
  std::ifstream events(eventLog);
  for (std::string line; std::getline(events, line);) {
    const json event = json::parse(line, nullptr, false);
    dragged += event.is_object() && event.value("type", "") == "mouse" && event.value("kind", "") == "dragged";
  }
  return dragged;
}

// Waits until the call has waited past the second after which its pauses
// hold a place as a Wait does (a client leaving sooner finds it still at
// work, not waiting): by what the desktop saw for the keys and the pointer,
// by the clock for the waits.
void untilTheCallWaits(Tool tool, const TempDir& home) {
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const auto until = Clock::now() + std::chrono::seconds(20);
  const auto done = [&] {
    switch (tool) {
      case Tool::type: return typedLetters(home.file("events.jsonl")) >= 1200;
      case Tool::drag: return draggedEvents(home.file("events.jsonl")) >= 200;
      case Tool::waitForElement:
      case Tool::wait: return true;
    }
    return true;
  };
  while (!done() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (tool == Tool::waitForElement) std::this_thread::sleep_for(std::chrono::seconds(1));
}

std::optional<json> auditedLine(const std::string& home, const std::string& tool,
                                std::chrono::milliseconds patience = std::chrono::seconds(10)) {
  for (const auto until = Clock::now() + patience;; std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
    for (const json& line : auditLines(home)) {
      if (line.value("tool", "") == tool) return line;
    }
    if (Clock::now() >= until) return std::nullopt;
  }
}

// The answer to the call, its client having left as `leaving` says once
// the call waits (over stdio, 1 s in: the worker's grace is longer).
std::optional<json> answerOnceLeft(Leaving leaving, Tool tool, const TempDir& home) {
  const std::map<std::string, std::string> env = {{"HOME", home.path()},
                                                  {"QORVEL_CONFIRM", "allow"},
                                                  {"NURLO_SCENE", home.file("scene.json")},
                                                  {"NURLO_EVENT_LOG", home.file("events.jsonl")}};
  if (leaving == Leaving::stdioInputClosed) {
    NurloProcess worker({.env = env, .home = home.path()});
    worker.request("initialize", initializeParams());
    worker.send(callOf(tool, 7));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    worker.closeStdin();
    for (;;) {
      auto message = worker.readMessage(std::chrono::seconds(40));
      if (!message) {
        ADD_FAILURE() << "no answer; stderr: " << worker.stderrText();
        return std::nullopt;
      }
      if (message->value("id", json()) == 7) return message;
    }
  }
  HTTPWorkerProcess worker({}, "http", env);
  if (!worker.listening()) {
    ADD_FAILURE() << worker.process().stderrText();
    return std::nullopt;
  }
  HTTPTestClient opener("127.0.0.1", worker.port());
  const std::string session = worker.initialize(opener, "leaver");
  if (session.empty()) {
    ADD_FAILURE() << "no session";
    return std::nullopt;
  }
  HTTPTestClient calling("127.0.0.1", worker.port());
  calling.send(worker.post(callOf(tool, 7).dump(), session));
  untilTheCallWaits(tool, home);
  if (leaving == Leaving::halfClose) {
    calling.shutSending();
  } else {
    HTTPTestRequest end{"DELETE", "/mcp", mcpPostHeaders(worker.port()), ""};
    end.headers.emplace_back("MCP-Session-Id", session);
    auto ended = opener.exchange(end);
    if (!ended || ended->status != 200) ADD_FAILURE() << "the session did not end";
  }
  auto answer = calling.readResponse(std::chrono::seconds(30));
  if (!answer) {
    ADD_FAILURE() << "closed without an answer";
    return std::nullopt;
  }
  EXPECT_EQ(answer->status, 200) << answer->body;
  return json::parse(answer->body, nullptr, false);
}

class CallsStoppedByLeaving : public ::testing::TestWithParam<std::tuple<Leaving, Tool>> {};

TEST_P(CallsStoppedByLeaving, AnswerHowFarTheCallGotAndAuditTheServersStop) {
  const auto [leaving, tool] = GetParam();
  TempDir home;
  std::ofstream(home.file("scene.json")) << kScene;
  const std::optional<json> message = answerOnceLeft(leaving, tool, home);
  ASSERT_TRUE(message);
  ASSERT_TRUE(message->contains("result")) << "answered as if the call had not run: " << message->dump();
  const json& result = (*message)["result"];
  const std::string text = result["content"][0]["text"];
  EXPECT_TRUE(result.value("isError", false)) << text;
  EXPECT_TRUE(text.starts_with(ownWords(tool))) << text;
  EXPECT_TRUE(text.ends_with(" " + serverWords(leaving))) << text;
  if (tool == Tool::wait || tool == Tool::waitForElement) EXPECT_EQ(text, ownWords(tool) + " " + serverWords(leaving));
  if (tool == Tool::type) {
    // As many letters reached the application as it says it typed.
    const size_t said = std::stoul(text.substr(ownWords(tool).size()));
    EXPECT_TRUE(text.substr(ownWords(tool).size()).starts_with(std::to_string(said) + " of 20000 characters; "))
        << text;
    EXPECT_EQ(typedLetters(home.file("events.jsonl")), said);
    EXPECT_GT(said, 0u);
    EXPECT_LT(said, 20'000u);
  }
  const std::string name = callOf(tool, 0)["params"]["name"];
  const std::optional<json> audited = auditedLine(home.path(), name);
  ASSERT_TRUE(audited) << "never audited";
  EXPECT_EQ(audited->value("stoppedByServer", false), true) << audited->dump();
  EXPECT_EQ(audited->value("error", false), true) << audited->dump();
  EXPECT_FALSE(audited->value("result", "").starts_with("Cancelled by the client")) << audited->dump();
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<Leaving, Tool>>& info) {
  static const char* const leaving[] = {"HalfClose", "SessionDeleted", "StdioInputClosed"};
  static const char* const tool[] = {"Type", "Drag", "WaitForElement", "Wait"};
  return std::string(leaving[static_cast<int>(std::get<0>(info.param))]) +
         tool[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    ClientsThatLeave, CallsStoppedByLeaving,
    ::testing::Combine(::testing::Values(Leaving::halfClose, Leaving::sessionDeleted, Leaving::stdioInputClosed),
                       ::testing::Values(Tool::type, Tool::drag, Tool::waitForElement, Tool::wait)),
    caseName);

// A call that never began (here queued behind its session's own calls),
// its client having left (shut its side, or closed its socket) or its
// session ended meanwhile, or its client having cancelled it: nothing of it
// was done, and it is stopped at once, not when the calls ahead of it end. A
// client that may still read is told so, never that it was stopped where it
// had got to, as a call that ran is; one that cancelled it is told nothing. Where it would have been
// asked (the default mode, the application running) the user is asked
// nothing. Its audit line says it was not run (or not asked) and why, with
// the policy it got, never a denial; Activity shows it as not run.
enum class Ends { halfClose, closed, sessionDeleted, cancelled };

struct NotBegunCase {
  const char* name;
  Ends ends;
  bool asking;
  const char* answer;  // the error's words; none: not answered
  const char* line;    // its audit line's result
};

class CallsStoppedBeforeTheyBegan : public ::testing::TestWithParam<NotBegunCase> {};

TEST_P(CallsStoppedBeforeTheyBegan, AreToldTheyWereNotRun) {
  const NotBegunCase& c = GetParam();
  TempDir home;
  if (c.asking) markAppRunning(home.path());
  HTTPWorkerProcess worker({}, "http", {{"HOME", home.path()}, {"QORVEL_CONFIRM", c.asking ? "prompt" : "allow"}});
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  HTTPTestClient opener("127.0.0.1", worker.port());
  const std::string session = worker.initialize(opener, "leaver");
  ASSERT_FALSE(session.empty());
  const auto toolCall = [](const std::string& name, const json& arguments, int id) {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
                {"params", {{"name", name}, {"arguments", arguments}}}}
        .dump();
  };
  // The 16 calls a session may have at work, so that the next one queues.
  std::vector<std::unique_ptr<HTTPTestClient>> holders;
  for (int k = 0; k < 16; ++k) {
    holders.emplace_back(std::make_unique<HTTPTestClient>("127.0.0.1", worker.port()))
        ->send(worker.post(toolCall("Wait", {{"seconds", 60}}, k), session));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::string made = home.file("made");
  auto calling = std::make_unique<HTTPTestClient>("127.0.0.1", worker.port());
  calling->send(worker.post(toolCall("files_write", {{"path", made}, {"content", "x"}}, 77), session));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  switch (c.ends) {
    case Ends::halfClose:
      calling->shutSending();
      break;
    case Ends::closed:
      calling.reset();
      break;
    case Ends::sessionDeleted: {
      HTTPTestRequest end{"DELETE", "/mcp", mcpPostHeaders(worker.port()), ""};
      end.headers.emplace_back("MCP-Session-Id", session);
      auto ended = opener.exchange(end);
      ASSERT_TRUE(ended && ended->status == 200);
      break;
    }
    case Ends::cancelled: {
      const json cancel = {{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", 77}}}};
      auto told = opener.exchange(worker.post(cancel.dump(), session));
      ASSERT_TRUE(told && told->status == 202);
      break;
    }
  }
  // Told and recorded while the session's own calls, a minute long, still
  // run ahead of it.
  const auto stoppedWithin = std::chrono::seconds(5);
  auto answer = c.ends == Ends::closed ? std::nullopt : calling->readResponse(stoppedWithin);
  if (c.answer) {
    ASSERT_TRUE(answer) << "closed without an answer";
    const json message = json::parse(answer->body, nullptr, false);
    ASSERT_TRUE(message.contains("error")) << "it ran: " << answer->body;
    EXPECT_EQ(message["id"], 77);
    EXPECT_EQ(message["error"]["code"], -32003);
    EXPECT_EQ(message["error"]["message"], c.answer);
  } else if (answer) {
    EXPECT_EQ(answer->body.find("\"id\":77"), std::string::npos) << "answered: " << answer->body;
  }
  // And recorded as never run, as a call stopped on its way to a thread is.
  const std::optional<json> audited = auditedLine(home.path(), "files_write", stoppedWithin);
  EXPECT_FALSE(std::filesystem::exists(made));
  ASSERT_TRUE(audited) << "never audited";
  EXPECT_EQ(audited->value("result", ""), c.line) << audited->dump();
  // The policy it got: it asks before writing a file, in either mode.
  EXPECT_EQ(audited->value("policy", ""), "confirm") << audited->dump();
  EXPECT_EQ(audited->value("stoppedByServer", false), c.ends != Ends::cancelled) << audited->dump();
  EXPECT_TRUE(audited->value("unchanged", false)) << audited->dump();
  EXPECT_FALSE(audited->contains("confirmation")) << audited->dump();
  EXPECT_EQ(activityWord(*audited), "Not run") << audited->dump();
  EXPECT_EQ(worker.process().stderrText().find("for your answer"), std::string::npos)
      << worker.process().stderrText();
}

constexpr const char* kLeftAnswer =
    "Stopped by the server: this request's client shut its side of the connection (or left) before the call began, "
    "so it was not run and nothing was done.";
constexpr const char* kEndedAnswer =
    "Stopped by the server: this request's session ended before the call began, so it was not run and nothing was "
    "done.";

INSTANTIATE_TEST_SUITE_P(
    ClientsThatLeave, CallsStoppedBeforeTheyBegan,
    ::testing::Values(
        NotBegunCase{"HalfClose", Ends::halfClose, false, kLeftAnswer,
                     "Not run: this request's client shut its side of the connection (or left) before the call "
                     "began. Nothing was done."},
        NotBegunCase{"HalfCloseWhereAsked", Ends::halfClose, true, kLeftAnswer,
                     "Not asked: this request's client shut its side of the connection (or left) before the "
                     "question could be put. Nothing was asked or done."},
        NotBegunCase{"Closed", Ends::closed, false, nullptr,
                     "Not run: this request's client shut its side of the connection (or left) before the call "
                     "began. Nothing was done."},
        NotBegunCase{"ClosedWhereAsked", Ends::closed, true, nullptr,
                     "Not asked: this request's client shut its side of the connection (or left) before the "
                     "question could be put. Nothing was asked or done."},
        NotBegunCase{"SessionDeleted", Ends::sessionDeleted, false, kEndedAnswer,
                     "Not run: this request's session ended before the call began. Nothing was done."},
        NotBegunCase{"SessionDeletedWhereAsked", Ends::sessionDeleted, true, kEndedAnswer,
                     "Not asked: this request's session ended before the question could be put. Nothing was asked "
                     "or done."},
        NotBegunCase{"Cancelled", Ends::cancelled, false, nullptr, "Cancelled by the client: it never ran."},
        NotBegunCase{"CancelledWhereAsked", Ends::cancelled, true, nullptr, "Cancelled by the client: it never ran."}),
    [](const auto& info) { return std::string(info.param.name); });

// A stdio client leaving in each way it can while a call of its is at work
// or waits on its question: closing its input alone (it may still read, so
// the call has the grace), or no longer reading: its output closed (its
// input left open and quiet), its output closed 2 s after its input, both,
// or its process killed; over pipes and over a socket pair for each pipe
// (as Node gives its children). One that no longer reads has its call
// stopped where it got to, or its question withdrawn, at once, and an Allow
// given after that does nothing.
enum class Goes { inputClosed, outputClosed, inputThenOutput, both, killed };
enum class Asks { type, question, wait };

class StdioClientGoes : public ::testing::TestWithParam<std::tuple<Goes, Asks, bool>> {};

TEST_P(StdioClientGoes, TheCallIsStoppedOrItsQuestionWithdrawnOnceNobodyReads) {
  const auto [goes, asks, socketPairs] = GetParam();
  TempDir home;
  std::ofstream(home.file("scene.json")) << kScene;
  const bool question = asks == Asks::question;
  if (question) markAppRunning(home.path());
  NurloProcess worker({.env = {{"QORVEL_CONFIRM", question ? "prompt" : "allow"},
                               {"NURLO_SCENE", home.file("scene.json")},
                               {"NURLO_EVENT_LOG", home.file("events.jsonl")}},
                       .home = home.path(),
                       .socketPairs = socketPairs});
  worker.request("initialize", initializeParams());
  // As a client does before it calls: what is declared once, at the first
  // listing, then costs the call's ending nothing.
  worker.request("tools/list");
  const std::string asked = home.file("asked.txt");
  json call = callOf(asks == Asks::type ? Tool::type : Tool::wait, 7);
  if (question) {
    call["params"] = {{"name", "files_write"}, {"arguments", {{"path", asked}, {"content", "a\n"}}}};
  }
  worker.send(call);
  std::string questionId;
  if (question) {
    questionId = publishedQuestion(home.path());
    ASSERT_FALSE(questionId.empty()) << worker.stderrText();
  } else {
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }

  switch (goes) {
    case Goes::inputClosed: worker.closeStdin(); break;
    case Goes::outputClosed: worker.closeStdout(); break;
    case Goes::inputThenOutput:
      worker.closeStdin();
      std::this_thread::sleep_for(std::chrono::seconds(2));
      worker.closeStdout();
      break;
    case Goes::both:
      worker.closeStdout();
      worker.closeStdin();
      break;
    case Goes::killed: worker.killClient(); break;
  }
  const auto left = Clock::now();
  // One that may still read has the 10 s grace; one that reads no more,
  // nothing: 2 s is for a loaded machine to see it.
  const bool mayRead = goes == Goes::inputClosed;
  const std::string tool = call["params"]["name"];
  const std::optional<json> audited =
      auditedLine(home.path(), tool, mayRead ? std::chrono::seconds(30) : std::chrono::seconds(2));
  const std::chrono::duration<double> took = Clock::now() - left;
  const size_t typedThen = typedLetters(home.file("events.jsonl"));
  ASSERT_TRUE(audited) << "not stopped within " << took.count() << " s; " << worker.stderrText();
  if (mayRead) {
    EXPECT_GT(took.count(), 9.0) << "the grace was cut short";
  }
  if (question) {
    EXPECT_EQ(audited->value("withdrawn", false), true) << audited->dump();
    EXPECT_FALSE(audited->contains("confirmation")) << audited->dump();
    answerQuestion(home.path(), questionId, "allowOnce");
  } else {
    EXPECT_EQ(audited->value("stoppedByServer", false), true) << audited->dump();
    EXPECT_EQ(audited->value("error", false), true) << audited->dump();
  }
  const ExitStatus status = worker.wait(std::chrono::seconds(20));
  EXPECT_TRUE(status.exited && status.code == 0) << worker.stderrText();
  EXPECT_FALSE(std::filesystem::exists(asked)) << "allowed after its client had gone";
  if (asks == Asks::type) {
    // Stopped where it got to, and nothing typed after.
    EXPECT_GT(typedThen, 0u);
    EXPECT_LT(typedThen, 20'000u);
    EXPECT_EQ(typedLetters(home.file("events.jsonl")), typedThen);
  }
}

std::string goesCaseName(const ::testing::TestParamInfo<std::tuple<Goes, Asks, bool>>& info) {
  static const char* const goes[] = {"InputClosed", "OutputClosed", "InputThenOutput", "Both", "Killed"};
  static const char* const asks[] = {"Type", "Question", "Wait"};
  return std::string(goes[static_cast<int>(std::get<0>(info.param))]) + asks[static_cast<int>(std::get<1>(info.param))] +
         (std::get<2>(info.param) ? "SocketPairs" : "Pipes");
}

INSTANTIATE_TEST_SUITE_P(
    StdioWorker, StdioClientGoes,
    ::testing::Combine(::testing::Values(Goes::inputClosed, Goes::outputClosed, Goes::inputThenOutput, Goes::both,
                                         Goes::killed),
                       ::testing::Values(Asks::type, Asks::question, Asks::wait), ::testing::Bool()),
    goesCaseName);

// A stop signal (the app's Emergency Stop and a reload send SIGTERM, a
// terminal SIGINT or SIGHUP) ends the process at once, with status 0 and its
// line, as ever; but the call at work is stopped where it got to first, and
// its audit line says so. Each tool's way of stopping and each transport
// once, with the signals among them; a stderr that nobody drains, full,
// which holds the line but not the exit; and the default mode beside the
// application, where the call that comes after the signal would ask: it
// asks nothing and is recorded as not run.
struct SignalCase {
  const char* name;
  int signal;
  Tool tool;
  bool http;
  bool stderrFull = false;
  bool asking = false;
};

class CallsStoppedBySignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(CallsStoppedBySignal, AreAuditedWhereTheyGotToAsTheProcessEnds) {
  const SignalCase& c = GetParam();
  TempDir home;
  std::ofstream(home.file("scene.json")) << kScene;
  if (c.asking) markAppRunning(home.path());
  const std::map<std::string, std::string> env = {{"QORVEL_CONFIRM", c.asking ? "prompt" : "allow"},
                                                  {"NURLO_SCENE", home.file("scene.json")},
                                                  {"NURLO_EVENT_LOG", home.file("events.jsonl")}};
  json call = callOf(c.tool, 7, 40'000);
  if (c.tool == Tool::wait) call["params"]["arguments"]["seconds"] = 20;
  std::optional<NurloProcess> stdio;
  std::optional<HTTPWorkerProcess> http;
  std::optional<HTTPTestClient> calling;
  NurloProcess* worker = nullptr;
  if (c.http) {
    auto withHome = env;
    withHome["HOME"] = home.path();
    http.emplace(std::vector<std::string>{}, "http", withHome);
    ASSERT_TRUE(http->listening()) << http->process().stderrText();
    HTTPTestClient opener("127.0.0.1", http->port());
    const std::string session = http->initialize(opener, "signalled");
    ASSERT_FALSE(session.empty());
    // As a client does before it calls: what is declared once, at the
    // first listing, then costs the call's ending nothing.
    const auto listed = opener.exchange(http->post(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})", session));
    ASSERT_TRUE(listed && listed->status == 200);
    calling.emplace("127.0.0.1", http->port());
    calling->send(http->post(call.dump(), session));
    worker = &http->process();
  } else {
    stdio.emplace(NurloProcess::Options{.env = env, .home = home.path(), .stderrFillable = c.stderrFull});
    stdio->request("initialize", initializeParams());
    stdio->request("tools/list");
    stdio->send(call);
    worker = &*stdio;
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const size_t typedBefore = typedLetters(home.file("events.jsonl"));
  if (c.stderrFull) stdio->fillStderr();
  const auto signalled = Clock::now();
  worker->signal(c.signal);
  // A call that comes as the process ends is not begun.
  const std::string after = home.file("after.txt");
  if (stdio) {
    stdio->offerLine(json{{"jsonrpc", "2.0"},
                          {"id", 8},
                          {"method", "tools/call"},
                          {"params", {{"name", "files_write"}, {"arguments", {{"path", after}, {"content", "x"}}}}}}
                         .dump(),
                     std::chrono::seconds(1));
  }
  const ExitStatus status = worker->wait(std::chrono::seconds(5));
  const std::chrono::duration<double> took = Clock::now() - signalled;
  EXPECT_TRUE(status.exited && status.code == 0) << status.code;
  // Within a second; the thread sanitizer's own work as a process ends (its
  // checks of every thread left) adds to it there, not the last step's.
  EXPECT_LT(took.count(), 1.0 + 0.25 * (kInstrumentedSlowdown - 1));
  const std::string name = c.signal == SIGTERM ? "SIGTERM" : c.signal == SIGINT ? "SIGINT" : "SIGHUP";
  if (!c.stderrFull) {
    EXPECT_NE(worker->stderrText().find("] received " + name + ". This is a request to stop, not a crash"),
              std::string::npos)
        << worker->stderrText();
  }

  EXPECT_FALSE(std::filesystem::exists(after)) << "begun as the process ended";
  // Recorded, when it came to the gateway, as never begun, never as a
  // question that timed out.
  if (const auto late = auditedLine(home.path(), "files_write", std::chrono::milliseconds(0))) {
    EXPECT_TRUE(late->value("notRun", false)) << late->dump();
    EXPECT_TRUE(late->value("result", "").starts_with("Not run: nurlo received " + name)) << late->dump();
  }
  const std::string tool = call["params"]["name"];
  const std::optional<json> audited = auditedLine(home.path(), tool, std::chrono::milliseconds(0));
  ASSERT_TRUE(audited) << "the call at work left no line";
  EXPECT_EQ(audited->value("stoppedByServer", false), true) << audited->dump();
  EXPECT_EQ(audited->value("error", false), true) << audited->dump();
  EXPECT_EQ(audited->value("policy", ""), "allow") << audited->dump();
  if (c.tool == Tool::type) {
    // What it typed is what reached the application, none of it after the end.
    const size_t typed = typedLetters(home.file("events.jsonl"));
    EXPECT_GE(typed, typedBefore);
    EXPECT_GT(typed, 0u);
    EXPECT_LT(typed, 40'000u);
  } else {
    // A Wait's line is not redacted: it says the server stopped it.
    EXPECT_TRUE(audited->value("result", "").starts_with("Stopped by the server: ")) << audited->dump();
  }
}

INSTANTIATE_TEST_SUITE_P(StopSignals, CallsStoppedBySignal,
                         ::testing::Values(SignalCase{"StdioTypeSIGTERM", SIGTERM, Tool::type, false},
                                           SignalCase{"StdioWaitSIGINT", SIGINT, Tool::wait, false},
                                           SignalCase{"HTTPTypeSIGHUP", SIGHUP, Tool::type, true},
                                           SignalCase{"HTTPWaitSIGTERM", SIGTERM, Tool::wait, true},
                                           SignalCase{"StdioWaitSIGTERMStderrFull", SIGTERM, Tool::wait, false, true},
                                           SignalCase{"StdioWaitSIGTERMAsking", SIGTERM, Tool::wait, false, false,
                                                      true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nurlo::testing
