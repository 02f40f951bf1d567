#include "gateway/tool_gateway.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include "audit/audit_log.h"
#include "config/server_config.h"
#include "confirmation/confirmation_service.h"
#include "confirmation/confirmation_ui_broker.h"
#include "confirmation/shared_confirmation_mailbox.h"
#include "security/emergency_stop.h"
#include "session/runtime_presence.h"
#include "support/user_paths.h"
#include "session/runtime_store.h"
#include "session/session_manager.h"
#include "support/file_io.h"
#include "support/main_queue.h"
#include "support/worker_pool.h"
#include "accessibility/element_registry.h"
#include "platform/platform.h"
#include "platform/system_clock.h"
#include "platform/simulated/simulated_desktop.h"
#include "testing/manual_clock.h"
#include "testing/temp_dir.h"

namespace nurlo {
namespace {

using Json = mcp::Value;

mcp::CallToolParams callOf(std::string name, std::optional<Json> arguments = std::nullopt) {
  return {std::move(name), std::move(arguments), std::nullopt};
}

// Splits an error result into its sentence and its parsed envelope.
std::pair<std::string, Json> errorOf(const mcp::CallToolResult& result) {
  EXPECT_EQ(result.isError, std::optional<bool>(true));
  std::string text = result.text();
  auto gap = text.find("\n\n");
  if (gap == std::string::npos) return {text, Json()};
  return {text.substr(0, gap), Json::parse(text.substr(gap + 2))};
}

// Plays a tool call's part on a pool's thread: whoever the call asks for
// goes when the test says.
struct AskerSteps final : WorkerPool::Steps {
  void aside() override {}
  void back() override {}
  std::stop_token askerGone() override { return gone.get_token(); }
  void acting() override { ++acted; }
  std::stop_source gone;
  std::atomic<int> acted = 0;  // times the call said it began to act
};

// Every kind of asker. A worker puts its question in the mailbox and polls
// for the answer: a stdio worker on a thread of its own, an HTTP server's
// call on a pool's. The application holds its questions itself: a client of
// its own listener asks on a pool's thread, its assistant on its own.
struct Asker {
  const char* name;
  bool application;
  bool onPool;
};
constexpr Asker kStdioWorker{"a stdio worker", false, false};
constexpr Asker kHttpCall{"an HTTP server's call", false, true};
constexpr Asker kListenerClient{"a client of the app's own listener", true, true};
constexpr Asker kAssistant{"the app's assistant", true, false};

// One files_write asked as the asker asks it.
class Asking {
 public:
  Asking(const Asker& asker, AskerSteps& steps, std::function<mcp::CallToolResult()> call) {
    if (asker.application) ConfirmationUIBroker::shared().activate();
    else ConfirmationUIBroker::shared().deactivate();
    auto job = [this, &steps, onPool = asker.onPool, call = std::move(call)] {
      std::optional<WorkerPool::JobSteps> told;
      if (onPool) told.emplace(steps);
      answered_.set_value(call());
    };
    if (asker.onPool) pool_.post(job);
    else own_ = std::thread(job);
  }
  ~Asking() {
    if (result_.valid()) result_.wait();
    if (own_.joinable()) own_.join();
  }

  // The question's id once it is in the mailbox.
  std::string question() {
    for (int i = 0; i < 2000; ++i) {
      auto asked = SharedConfirmationMailbox::pending(std::chrono::system_clock::now());
      if (!asked.empty()) return asked.front().id;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "no question came";
    return "";
  }
  bool answeredWithin(std::chrono::milliseconds bound) {
    return result_.wait_for(bound) == std::future_status::ready;
  }
  mcp::CallToolResult result() { return result_.get(); }

 private:
  std::promise<mcp::CallToolResult> answered_;
  std::future<mcp::CallToolResult> result_ = answered_.get_future();
  std::thread own_;
  // Last, so that its thread is joined before the promise goes.
  WorkerPool pool_{1, 1, 1};
};

void setPaused(bool paused) {
  std::atomic<bool> returned = false;
  std::thread setter([&] {
    RuntimeStore::shared().notePaused(paused);
    returned = true;
  });
  while (!returned) MainQueue::drain();
  setter.join();
}

class ToolGatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedHome_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home_.path().c_str(), 1);
    savedConfig_ = activeConfig();
    configure([](ServerConfig&) {});
    session = SessionManager::shared().start("gateway-test");
  }
  void TearDown() override {
    // A test that played the application leaves this process a worker again.
    ConfirmationUIBroker::shared().deactivate();
    setPaused(false);
    if (EmergencyStop::shared().isActive()) EmergencyStop::shared().resetFromUserInterface();
    MainQueue::drain();
    setActiveConfig(savedConfig_);
    setenv("HOME", savedHome_.c_str(), 1);
  }

  void configure(const std::function<void(ServerConfig&)>& change) {
    ServerConfig config;
    config.policy.confirmationMode = ConfirmationMode::allow;
    // The process-wide recorder writes into the first home it saw; captures
    // are tested on a recorder of their own and end to end.
    config.policy.captureWorkflows = false;
    change(config);
    setActiveConfig(config);
  }

  mcp::CallToolResult run(const mcp::CallToolParams& call, bool replaying = false) {
    return ToolGateway::run(call, ToolCallContext{session->id, replaying, {}}, runner);
  }

  std::vector<AuditRecord> audited() {
    AuditLog::shared().waitUntilWritten();
    return AuditLog::shared().recentFromDisk(50);
  }

  int64_t actionCount() { return SessionManager::shared().snapshot(session).actionCount; }

  // Stands in for the dispatcher: answers whatever the test sets.
  mcp::CallToolResult answer = mcp::CallToolResult::makeText("done");
  int ran = 0;
  ToolGateway::ToolRunner runner = [this](const mcp::CallToolParams&, const ToolCallContext&) {
    ++ran;
    return answer;
  };
  std::shared_ptr<MCPSession> session;

 private:
  testing::TempDir home_;
  std::string savedHome_;
  ServerConfig savedConfig_;
};

TEST_F(ToolGatewayTest, UnknownToolIsRefusedWithoutActionOrAudit) {
  auto [sentence, envelope] = errorOf(run(callOf("shell", Json{{"command", "ls"}})));
  EXPECT_EQ(sentence, "Unsupported: Unknown tool: shell");
  EXPECT_EQ(envelope, Json::parse(R"({"qorvel_error":{"code":"unsupportedOperation","message":"Unknown tool: shell"}})"));
  EXPECT_EQ(actionCount(), 0);
  EXPECT_EQ(ran, 0);
  EXPECT_TRUE(audited().empty());
}

// The mode answered, not a person: the sentence must not send the user
// looking for a prompt.
const std::string kDeniedByMode =
    "Confirmations are set to deny, so files_write was refused without asking anyone. To be asked instead, set "
    "policy.confirmation to \"prompt\" in /srv/alt.json.";

TEST_F(ToolGatewayTest, EachPathGivesItsResultAndExactlyOneAuditRecord) {
  struct Case {
    std::string label;
    std::function<void(ServerConfig&)> configure;
    bool paused;
    mcp::CallToolParams call;
    std::optional<std::string> sentence;  // none: the tool ran
    Json envelope;
    std::string policy;
    std::optional<std::string> confirmation;
  };
  const Case cases[] = {
      {"policy denies", [](ServerConfig& c) { c.policy.toolRules["notify"] = ToolRule::deny; }, false,
       callOf("notify", Json{{"message", "hi"}}), "Policy denied this action: notify is denied by a per-tool rule.",
       Json::parse(R"({"qorvel_error":{"code":"policyDenied","message":"notify is denied by a per-tool rule.","details":{"tool":"notify"}}})"),
       "deny", std::nullopt},
      // The mode's refusal is the policy's, named by the file that set it
      // (here as --config FILE would), not the user's.
      {"denied by the mode",
       [](ServerConfig& c) {
         c.policy.confirmationMode = ConfirmationMode::deny;
         c.confirmationSetBy = "/srv/alt.json";
       },
       false, callOf("files_write", Json{{"path", "~/a.txt"}, {"content", "x"}}),
       "Policy denied this action: " + kDeniedByMode,
       Json{{"qorvel_error", {{"code", "policyDenied"}, {"message", kDeniedByMode}}}}, "confirm", "deny"},
      {"confirmed", nullptr, false, callOf("files_write", Json{{"path", "~/a.txt"}, {"content", "x"}}), std::nullopt,
       Json(), "allow", "allowOnce"},
      {"confirmed but paused", nullptr, true, callOf("files_write", Json{{"path", "~/a.txt"}, {"content", "x"}}),
       "The user cancelled this action: The session is paused. Resume it from the Nurlo menu bar.",
       Json::parse(R"({"qorvel_error":{"code":"userCancelled","message":"The session is paused. Resume it from the Nurlo menu bar."}})"),
       "deny", "allowOnce"},
      {"paused, nobody asked", nullptr, true, callOf("Wait", Json{{"seconds", 0}}),
       "The user cancelled this action: The session is paused. Resume it from the Nurlo menu bar.",
       Json::parse(R"({"qorvel_error":{"code":"userCancelled","message":"The session is paused. Resume it from the Nurlo menu bar."}})"),
       "deny", std::nullopt},
      {"allowed outright", nullptr, false, callOf("Wait", Json{{"seconds", 0}}), std::nullopt, Json(), "allow",
       std::nullopt},
  };
  size_t records = 0;
  for (const auto& c : cases) {
    configure(c.configure ? c.configure : [](ServerConfig&) {});
    setPaused(c.paused);
    int ranBefore = ran;
    int64_t countBefore = actionCount();
    auto result = run(c.call);
    if (c.sentence) {
      auto [sentence, envelope] = errorOf(result);
      EXPECT_EQ(sentence, *c.sentence) << c.label;
      EXPECT_EQ(envelope, c.envelope) << c.label;
      EXPECT_EQ(ran, ranBefore) << c.label;
    } else {
      EXPECT_EQ(result.text(), "done") << c.label;
      EXPECT_EQ(ran, ranBefore + 1) << c.label;
    }
    EXPECT_EQ(actionCount(), countBefore + 1) << c.label;
    auto records_ = audited();
    ASSERT_EQ(records_.size(), ++records) << c.label;
    const AuditRecord& record = records_.back();
    EXPECT_EQ(record.tool, c.call.name) << c.label;
    EXPECT_EQ(record.sessionID, session->id) << c.label;
    EXPECT_EQ(record.client, "gateway-test") << c.label;
    EXPECT_EQ(record.policy, c.policy) << c.label;
    EXPECT_EQ(record.confirmation, c.confirmation) << c.label;
    EXPECT_EQ(record.result, c.sentence.value_or("done")) << c.label;
    EXPECT_FALSE(record.captureId) << c.label;
  }
}

TEST_F(ToolGatewayTest, AThrowingToolEndsAsAnAuditedErrorResult) {
  struct Case {
    std::function<void()> fail;
    std::string sentence;
  } cases[] = {
      {[] { throw std::runtime_error("disk on fire"); }, "Execution failed: disk on fire"},
      {[] { throw 42; }, "Execution failed: the tool failed unexpectedly."},
  };
  size_t records = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    runner = [&](const mcp::CallToolParams&, const ToolCallContext&) -> mcp::CallToolResult {
      c.fail();
      return answer;
    };
    auto [sentence, envelope] = errorOf(run(callOf("Wait", Json{{"seconds", 0}})));
    EXPECT_EQ(sentence, c.sentence);
    EXPECT_EQ(envelope["qorvel_error"]["code"], "executionFailure");
    auto records_ = audited();
    ASSERT_EQ(records_.size(), ++records);
    EXPECT_EQ(records_.back().tool, "Wait");
    EXPECT_EQ(records_.back().policy, "allow");
    EXPECT_TRUE(records_.back().result.starts_with(c.sentence)) << records_.back().result;
    EXPECT_EQ(SessionManager::shared().snapshot(session).currentTool, std::nullopt);
  }
}

// Refused before it began, for want of a place to wait: the server's words
// alone, a code that says the server did not run it, and a marker the MCP
// answer goes by; audited as no failure of the tool and no act.
TEST_F(ToolGatewayTest, ACallRefusedBusyIsNoFailureOfTheTool) {
  const std::string words =
      "The server is busy: 3 calls are waiting already. Nothing was done; call again once some of them have been "
      "answered.";
  runner = [&](const mcp::CallToolParams&, const ToolCallContext&) -> mcp::CallToolResult {
    throw WorkerPool::Busy(words);
  };
  auto result = run(callOf("Shortcut", Json{{"keys", "cmd+s"}, {"holdSeconds", 3}}));
  auto [sentence, envelope] = errorOf(result);
  EXPECT_EQ(sentence, words);
  EXPECT_EQ(envelope["qorvel_error"]["code"], "serverBusy");
  EXPECT_TRUE(result.serverBusy);
  auto records = audited();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records.back().policy, "allow");
  EXPECT_EQ(records.back().result, words);
  EXPECT_FALSE(records.back().error);
  EXPECT_TRUE(records.back().unchanged) << "a refusal counted as an act";

  runner = [&](const mcp::CallToolParams&, const ToolCallContext&) -> mcp::CallToolResult {
    throw std::runtime_error("disk on fire");
  };
  EXPECT_FALSE(run(callOf("Wait", Json{{"seconds", 0}})).serverBusy);
}

TEST_F(ToolGatewayTest, RecordTextIsStrippedUnlessReplaying) {
  answer = mcp::CallToolResult::makeText("page one, long text");
  answer.meta = Json{{"nurlo.record", "short"}, {"other", 1}, {"progressToken", "t"}};
  auto outside = run(callOf("Wait"));
  EXPECT_EQ(outside.meta, Json({{"other", 1}}));
  EXPECT_EQ(outside.content, answer.content);
  EXPECT_EQ(audited().back().result, "short") << "the record text stands for the result";

  auto replayed = run(callOf("Wait"), /*replaying=*/true);
  EXPECT_EQ(replayed.meta, answer.meta);

  answer.meta = Json{{"nurlo.record", "short"}};
  EXPECT_FALSE(run(callOf("Wait")).meta.has_value());
  answer.meta = Json{{"unrelated", true}};
  EXPECT_EQ(run(callOf("Wait")).meta, answer.meta);
}

TEST_F(ToolGatewayTest, AuditReadsFallbackVerificationAndRedactsSensitiveCalls) {
  answer = mcp::CallToolResult::makeText("fallback_used: true — posted a click. VERIFIED: the window changed.");
  run(callOf("Wait"));
  EXPECT_TRUE(audited().back().fallbackUsed);
  EXPECT_EQ(audited().back().verification, "verified");

  answer = mcp::CallToolResult::makeText("Pressed element 4 via AXPress. The effect could not be verified, because "
                                         "this element reports no containing window — confirm with diff_window.");
  run(callOf("Wait"));
  EXPECT_FALSE(audited().back().fallbackUsed);
  EXPECT_EQ(audited().back().verification, "failed");

  configure([](ServerConfig& c) { c.policy.shellEnabled = true; });
  answer = mcp::CallToolResult::makeText("Shell Response: secret\nStatus Code: 0");
  run(callOf("Shell", Json{{"command", "cat notes"}, {"timeout", 5}}));
  const AuditRecord record = audited().back();
  EXPECT_EQ(record.result, "[redacted 37 chars]");
  EXPECT_EQ(Json::parse(record.arguments), Json({{"command", "[redacted]"}, {"timeout", "[redacted]"}}));
  EXPECT_EQ(record.risk, "sensitive");
}

// The client's cancellation of the call and the emergency stop both stop the
// running tool; the call is still audited, a cancelled one as such.
TEST_F(ToolGatewayTest, TheCallersCancellationAndTheEmergencyStopEndTheRunningToolWhichIsStillAudited) {
  for (const bool byCaller : {true, false}) {
    std::promise<void> started;
    runner = [&](const mcp::CallToolParams&, const ToolCallContext& context) {
      started.set_value();
      std::mutex mutex;
      std::condition_variable_any woken;
      std::unique_lock lock(mutex);
      woken.wait(lock, context.stop, [] { return false; });
      return mcp::CallToolResult::makeText("Wait interrupted.");
    };
    std::stop_source callerStop;
    std::future<mcp::CallToolResult> pending = std::async(std::launch::async, [&] {
      return ToolGateway::run(callOf("Wait", Json{{"seconds", 300}}), {session->id, false, callerStop.get_token()},
                              runner);
    });
    started.get_future().wait();
    if (byCaller) {
      callerStop.request_stop();
    } else {
      EmergencyStop::shared().trip("test");
    }
    auto result = pending.get();
    EXPECT_EQ(result.text(), "Wait interrupted.");
    const AuditRecord record = audited().back();
    EXPECT_EQ(record.policy, "allow");
    EXPECT_EQ(record.result, byCaller ? "Cancelled by the client: Wait interrupted." : "Wait interrupted.");
    EXPECT_EQ(record.error, byCaller);
    EXPECT_EQ(record.cancelledByClient, byCaller);
  }

  auto [sentence, envelope] = errorOf(run(callOf("Wait")));
  EXPECT_EQ(sentence,
            "Emergency stop is active: Reset it from the menu bar or with Control-Option-Shift-Escape. MCP tools "
            "cannot clear it.");
}

// A worker's question ended by the stop says how the stop came: the
// dialog's own answer in its words, a stop tripped while the question
// waited (the keyboard shortcut pressed with the card up) in others; and the
// worker's own line about its stop names the same place.
TEST_F(ToolGatewayTest, AStopWhileTheQuestionWaitsIsNotTheDialogsAnswer) {
  if (ConfirmationUIBroker::shared().isActive()) {
    GTEST_SKIP() << "an earlier test made this process the application, which asks in its own windows";
  }
  configure([](ServerConfig& c) { c.policy.confirmationMode = ConfirmationMode::prompt; });
  // An application with windows, to be asked: this process stands in for it.
  const std::string runtime = UserPaths::runtimeDirectory();
  std::filesystem::create_directories(runtime);
  ASSERT_TRUE(FileIO::writeAtomically(runtime + "/server-" + std::to_string(::getpid()),
                                      RuntimePresence::encode({.pid = ::getpid(), .role = RuntimePresence::Role::application})));
  struct Case {
    const char* how;
    std::function<void(const std::string& id)> end;
    std::string sentence;
    std::string line;  // the worker's own, on standard error
  };
  const Case cases[] = {
      {"the card answers emergencyStop",
       [](const std::string& id) { SharedConfirmationMailbox::submit(id, ConfirmationChoice::emergencyStop); },
       "Emergency stop is active: The user tripped emergency stop from the confirmation dialog.",
       "nurlo: Emergency stop is ON (confirmation dialog)."},
      {"the chord trips the stop in the application",
       [](const std::string&) {
         EmergencyStop application;
         application.trip("keyboard shortcut");
       },
       "Emergency stop is active: The user tripped emergency stop while the question waited, with the keyboard "
       "shortcut or from the Nurlo app.",
       "nurlo: Emergency stop is ON (keyboard shortcut or Nurlo app, while a question waited)."},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    auto call = std::async(std::launch::async, [&] {
      return run(callOf("files_write", Json{{"path", "~/a.txt"}, {"content", "x"}}));
    });
    std::vector<ConfirmationRequest> asked;
    for (int i = 0; i < 2000 && asked.empty(); ++i) {
      asked = SharedConfirmationMailbox::pending(std::chrono::system_clock::now());
      if (asked.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(asked.size(), 1u) << c.how;
    c.end(asked[0].id);
    auto [sentence, envelope] = errorOf(call.get());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(sentence, c.sentence) << c.how;
    EXPECT_NE(said.find(c.line), std::string::npos) << c.how << said;
    EXPECT_EQ(ran, 0) << c.how;
    EmergencyStop::shared().resetFromUserInterface();
  }
}

TEST_F(ToolGatewayTest, PolicySeesTheCountIncludingTheCallBeingJudged) {
  configure([](ServerConfig& c) { c.policy.maxActionsPerSession = 2; });
  EXPECT_EQ(run(callOf("Wait")).text(), "done");
  EXPECT_EQ(run(callOf("Wait")).text(), "done");
  auto [sentence, envelope] = errorOf(run(callOf("Wait")));
  EXPECT_EQ(sentence, "Policy denied this action: This session has reached its action limit of 2.");
  EXPECT_EQ(envelope["qorvel_error"]["details"], Json({{"limit", "2"}}));
}

// An application with windows, to be asked: this process stands in for it,
// whichever kind of process asks.
void presentAnApplication() {
  const std::string runtime = UserPaths::runtimeDirectory();
  std::filesystem::create_directories(runtime);
  ASSERT_TRUE(FileIO::writeAtomically(runtime + "/server-" + std::to_string(::getpid()),
                                      RuntimePresence::encode({.pid = ::getpid(), .role = RuntimePresence::Role::application})));
}

// The stop, tripped here (the chord, or the application's Stop) or by
// another process, ends the question of every kind of asker at once, in the
// stop's words, and takes it from the user; an Allow given once the stop is
// reset finds nothing to allow.
TEST_F(ToolGatewayTest, TheStopEndsEveryQuestionAskedBeforeIt) {
  configure([](ServerConfig& c) {
    c.policy.confirmationMode = ConfirmationMode::prompt;
    c.policy.confirmationTimeout = 10;
  });
  presentAnApplication();
  struct Trip {
    const char* how;
    std::function<void()> trip;
  };
  const Trip trips[] = {
      {"tripped here", [] { EmergencyStop::shared().trip("keyboard shortcut"); }},
      {"tripped by another process",
       [] {
         EmergencyStop other;
         other.trip("keyboard shortcut");
       }},
  };
  for (const Asker& asker : {kStdioWorker, kHttpCall, kListenerClient, kAssistant}) {
    for (const Trip& trip : trips) {
      const std::string row = std::string(asker.name) + ", " + trip.how;
      ::testing::internal::CaptureStderr();
      AskerSteps steps;
      Asking asking(asker, steps, [&] { return run(callOf("files_write", Json{{"path", "~/a.txt"}, {"content", "x"}})); });
      const std::string id = asking.question();
      trip.trip();
      const bool atOnce = asking.answeredWithin(std::chrono::seconds(3));
      // Start, then Allow on a card that would still be up.
      EmergencyStop::shared().resetFromUserInterface();
      SharedConfirmationMailbox::submit(id, ConfirmationChoice::allowOnce);
      ConfirmationUIBroker::shared().resume(id, ConfirmationChoice::allowOnce);
      auto [sentence, envelope] = errorOf(asking.result());
      ::testing::internal::GetCapturedStderr();
      EXPECT_TRUE(atOnce) << row << ": the client waited past the stop";
      EXPECT_EQ(sentence,
                "Emergency stop is active: The user tripped emergency stop while the question waited, with the "
                "keyboard shortcut or from the Nurlo app.")
          << row;
      EXPECT_EQ(ran, 0) << row;
      EXPECT_EQ(audited().back().confirmation, std::optional<std::string>("emergencyStop")) << row;
      EXPECT_TRUE(ConfirmationService::shared().pending().empty()) << row << ": its card stays";
      SharedConfirmationMailbox::finish(id);  // the late answer
      EmergencyStop::shared().resetFromUserInterface();
    }
  }
}

// A question whose client has gone (its connection closed, or its session
// ended) is recorded, and answered to a client still connected, as withdrawn
// rather than as the user's choice; an answer the user gave just before the
// asker saw its client go is recorded as given, and nothing is done.
TEST_F(ToolGatewayTest, AQuestionWhoseClientHasGoneIsRecordedAsWithdrawn) {
  configure([](ServerConfig& c) { c.policy.confirmationMode = ConfirmationMode::prompt; });
  presentAnApplication();
  auto clock = std::make_shared<testing::ManualClock>();
  ScopedPlatform scoped{SimulatedDesktop::makeDefault(clock)};
  const std::string gone =
      "Withdrawn: the client that asked has gone (its connection closed or its session ended)";
  struct Case {
    Asker asker;
    bool answered;  // allowed just before the asker saw its client go
    std::string sentence;
  };
  const Case cases[] = {
      {kHttpCall, false,
       gone + ", so the question about files_write was withdrawn unanswered and nothing was done. Call again from a "
              "connected session."},
      {kHttpCall, true,
       gone + ". The question about files_write was answered after the client left; not done. Call again from a "
              "connected session."},
      {kListenerClient, false,
       gone + ", so the question about files_write was withdrawn unanswered and nothing was done. Call again from a "
              "connected session."},
      {kListenerClient, true,
       gone + ". The question about files_write was answered after the client left; not done. Call again from a "
              "connected session."},
  };
  for (const Case& c : cases) {
    const std::string row = std::string(c.asker.name) + (c.answered ? ", answered" : ", unanswered");
    AskerSteps steps;
    clock->onSleep = [&, first = clock->sleeps.size() + 1](size_t count) {
      if (count != first) return;
      if (c.answered) {
        const std::string id = ConfirmationService::shared().pending().at(0).id;
        SharedConfirmationMailbox::submit(id, ConfirmationChoice::allowOnce);
        ConfirmationUIBroker::shared().resume(id, ConfirmationChoice::allowOnce);
      }
      steps.gone.request_stop();
    };
    ::testing::internal::CaptureStderr();
    Asking asking(c.asker, steps, [&] { return run(callOf("files_write", Json{{"path", "~/a.txt"}, {"content", "x"}})); });
    auto [sentence, envelope] = errorOf(asking.result());
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(sentence, c.sentence) << row;
    EXPECT_EQ(envelope["qorvel_error"]["code"], "withdrawn") << row;
    const AuditRecord record = audited().back();
    EXPECT_EQ(record.result, c.sentence) << row;
    // Nobody answered a question withdrawn unanswered: no answer is recorded.
    EXPECT_EQ(record.confirmation, c.answered ? std::optional<std::string>("allowOnce") : std::nullopt) << row;
    EXPECT_EQ(ran, 0) << row;
    EXPECT_TRUE(SharedConfirmationMailbox::pending().empty()) << row;
  }
}

// A call can reach the gateway after its client's session ended (a DELETE
// or the idle sweep as it came in): it runs as nobody else. The process's
// own session does not stand in for the gone one, lending it its grants and
// its actions: the call is not run, and its line names its own session and
// the policy that would have judged it, never a denial.
TEST_F(ToolGatewayTest, ACallWhoseSessionHasEndedIsNotRun) {
  const std::string withdrawn =
      "Withdrawn: the client that asked has gone (its session ended), so files_write was not run and nothing was "
      "done. Call again from a connected session.";
  const std::string notRun = "Not run: this request's session ended before the call began. Nothing was done.";
  struct Case {
    const char* label;
    bool stoppedAsItEnded;  // the server stopped the call as its session ended
    std::string sentence, code, line;
    bool withdrawn;  // as the audit line says
  };
  const Case cases[] = {
      {"not stopped", false, withdrawn, "withdrawn", withdrawn, true},
      {"stopped by the server", true, "Withdrawn: " + notRun, "withdrawn", notRun, false},
  };
  for (const Case& c : cases) {
    const std::string gone = SessionManager::shared().startSeparate("client-a")->id;
    SessionManager::shared().remove(gone);
    const int64_t before = actionCount();
    std::stop_source stop;
    ToolCallContext caller{gone, false, stop.get_token()};
    if (c.stoppedAsItEnded) {
      stop.request_stop();
      caller.stoppedBeforeItBegan = [] { return std::optional<std::string>("this request's session ended"); };
    }
    auto [sentence, envelope] =
        errorOf(ToolGateway::run(callOf("files_write", Json{{"path", "~/a.txt"}, {"content", "x"}}), caller, runner));
    EXPECT_EQ(sentence, c.sentence) << c.label;
    EXPECT_EQ(envelope["qorvel_error"]["code"], c.code) << c.label;
    EXPECT_EQ(ran, 0) << c.label;
    EXPECT_EQ(actionCount(), before) << c.label;
    const AuditRecord record = audited().back();
    EXPECT_EQ(record.sessionID, gone) << c.label;
    EXPECT_EQ(record.tool, "files_write") << c.label;
    EXPECT_EQ(record.result, c.line) << c.label;
    EXPECT_EQ(record.policy, "confirm") << c.label;
    // Nothing was done: not among the calls that ran, nor among the acts.
    EXPECT_TRUE(record.notRun) << c.label;
    EXPECT_TRUE(record.unchanged) << c.label;
    EXPECT_EQ(record.stoppedByServer, c.stoppedAsItEnded) << c.label;
    EXPECT_EQ(record.withdrawn, c.withdrawn) << c.label;
  }
}

// A call whose pauses pass the moment and find no place to wait, its
// client's share of its address's waits taken or the process's waits all
// taken, is stopped by the server where it had got to: it answers what the
// tool did, then why the server stopped it, never that nothing was done,
// and its audit line names the server's stop, not a cancellation by the
// client. Each call has paused most of the moment already, as a call does
// that has been at work a while, so that each tool passes it at its first
// few pauses.
TEST_F(ToolGatewayTest, ACallTheServerStopsWhereItHadGotToSaysHowFarItGot) {
  auto desktop = SimulatedDesktop::fromSceneText(R"({"displays": [{"frame": [0, 0, 1440, 900]}],
    "applications": [{"pid": 31, "bundleId": "com.example.Writer", "name": "Writer", "frontmost": true,
      "focus": "body", "windows": [{"title": "Letter", "frame": [0, 0, 1400, 880], "children": [
        {"key": "save", "role": "AXButton", "title": "Save", "frame": [10, 10, 80, 20]},
        {"key": "body", "role": "AXTextArea", "frame": [10, 40, 780, 400]}]}]}]})",
                                                 std::make_shared<SystemClock>())
                     .value();
  ScopedPlatform scoped(desktop);
  const std::string save = std::to_string(ElementRegistry::shared().registerElement(desktop->element("save")));
  struct Tool {
    std::string name;
    Json arguments;
    std::string said;  // how the tool's own words begin
  };
  const Tool tools[] = {
      {"Type", {{"text", std::string(3000, 'y')}}, "Typing was cancelled after "},
      {"Drag",
       {{"from", {{"x", 20}, {"y", 20}}}, {"to", {{"x", 1380}, {"y", 860}}}},
       "The drag was cancelled before "},
      {"Move", {{"x", 1380}, {"y", 860}}, "The move was cancelled before it reached (1380, 860)."},
      {"Scroll", {{"dy", 50'000}}, "The scroll was cancelled before it finished."},
      {"wait_for_element", {{"title", "never there"}, {"timeout", 30}}, "Waiting was cancelled."},
      {"press_element", {{"elementId", std::stoll(save)}},
       "The press of element " + save + " was cancelled before its effect was checked."},
  };
  struct Bound {
    std::string name;
    std::optional<std::string> share;  // the client's share refuses with these words
    std::string why;                   // how the server's words begin
  };
  const Bound bounds[] = {
      {"its client's share", "The server stopped this call where it had got to: this client's waits are taken.",
       "The server stopped this call where it had got to: this client's waits are taken."},
      {"the process's waits", std::nullopt,
       "The server stopped this call where it had got to: 1 call is waiting already (for time to pass, a command, "
       "the network or another file call), the most it lets wait at once, and this call's pauses pass a second. "
       "Call again for what is left once some of them have been answered."},
  };
  // Plays the server's part: a call stopped where it had got to is stopped
  // as a cancellation would stop it.
  struct Stopping final : WorkerPool::Steps {
    void aside() override {}
    void back() override {}
    std::optional<std::string> beginPausing() override { return share; }
    void pausingRefused(std::string) override { cancel.request_stop(); }
    std::optional<std::string> share;
    std::stop_source cancel;
  };
  for (const Bound& bound : bounds) {
    for (const Tool& tool : tools) {
      const std::string row = tool.name + ", stopped by " + bound.name;
      desktop->clearPostedEvents();
      WorkerPool pool(4, 1);
      std::promise<void> release;
      if (!bound.share) {
        std::promise<void> holding;
        pool.post([&, released = release.get_future().share()] {
          WorkerPool::Waiting waiting(WorkerPool::Waiting::Length::mayBeLong);
          holding.set_value();
          released.wait();
        });
        holding.get_future().wait();
      }
      std::promise<mcp::CallToolResult> answered;
      pool.post([&] {
        Stopping steps;
        steps.share = bound.share;
        WorkerPool::JobSteps told(steps);
        SystemClock().sleepFor(std::chrono::milliseconds(950));
        answered.set_value(ToolGateway::run(callOf(tool.name, tool.arguments), {session->id, false, steps.cancel.get_token()}));
      });
      const mcp::CallToolResult result = answered.get_future().get();
      release.set_value();
      const std::string text = result.text();
      EXPECT_EQ(result.isError, std::optional<bool>(true)) << row;
      EXPECT_TRUE(text.starts_with(tool.said)) << row << ": " << text;
      EXPECT_TRUE(text.ends_with(" " + bound.why)) << row << ": " << text;
      EXPECT_EQ(text.find("Nothing was done"), std::string::npos) << row << ": " << text;
      if (tool.name == "Type") {
        // As many letters reached the application as it says it typed.
        const size_t said = std::stoul(text.substr(tool.said.size()));
        EXPECT_TRUE(text.substr(tool.said.size()).starts_with(std::to_string(said) + " of 3000 characters; "))
            << row << ": " << text;
        EXPECT_GT(said, 0u) << row;
        EXPECT_EQ(desktop->postedEvents().size(), 2 * said) << row;
      }
      const AuditRecord record = audited().back();
      EXPECT_EQ(record.tool, tool.name) << row;
      EXPECT_TRUE(record.stoppedByServer) << row;
      EXPECT_TRUE(record.error) << row;
      EXPECT_TRUE(record.result.starts_with("[redacted ") || record.result.starts_with("Stopped by the server: " + tool.said))
          << row << ": " << record.result;
    }
  }
}

// A call tells the job it runs in that its answer is owed as its tool
// begins, when the tool changes something (a file act, a command, typed
// keys): its client could not tell otherwise whether it ran. One that waits
// or reads never does, nor one whose question still waits for the user, nor
// one the user refused.
TEST_F(ToolGatewayTest, OnlyACallWhoseToolActsHasItsAnswerOwed) {
  configure([](ServerConfig& c) { c.policy.shellEnabled = true; });
  struct Case {
    mcp::CallToolParams call;
    bool owed;
  };
  const Case cases[] = {
      {callOf("Wait", Json{{"seconds", 20}}), false},
      {callOf("wait_for_element", Json{{"title", "Done"}, {"timeout", 30}}), false},
      {callOf("files_search", Json{{"path", "~"}, {"query", "a"}}), false},
      {callOf("files_copy", Json{{"from", "~/a.txt"}, {"to", "~/b.txt"}}), true},
      {callOf("Shell", Json{{"command", "sleep 20"}}), true},
      {callOf("Type", Json{{"text", "hello"}}), true},
  };
  AskerSteps* steps = nullptr;
  int actedAsItRan = -1;
  runner = [&](const mcp::CallToolParams&, const ToolCallContext&) {
    actedAsItRan = steps->acted;
    return answer;
  };
  for (const auto& c : cases) {
    AskerSteps theseSteps;
    steps = &theseSteps;
    {
      WorkerPool::JobSteps told(theseSteps);
      EXPECT_EQ(run(c.call).text(), "done") << c.call.name;
    }
    EXPECT_EQ(actedAsItRan, c.owed ? 1 : 0) << c.call.name;
    EXPECT_EQ(theseSteps.acted, c.owed ? 1 : 0) << c.call.name;
  }

  // Asked first: nothing is owed while the question waits, nor once it is
  // refused; once allowed, the act's answer is.
  configure([](ServerConfig& c) { c.policy.confirmationMode = ConfirmationMode::prompt; });
  presentAnApplication();
  for (const ConfirmationChoice choice : {ConfirmationChoice::deny, ConfirmationChoice::allowOnce}) {
    AskerSteps theseSteps;
    steps = &theseSteps;
    Asking asking(kHttpCall, theseSteps, [&] { return run(callOf("files_write", Json{{"path", "~/a.txt"}, {"content", "x"}})); });
    const std::string id = asking.question();
    EXPECT_EQ(theseSteps.acted, 0) << toString(choice);
    SharedConfirmationMailbox::submit(id, choice);
    const mcp::CallToolResult result = asking.result();
    EXPECT_EQ(theseSteps.acted, choice == ConfirmationChoice::allowOnce ? 1 : 0) << toString(choice) << result.text();
    SharedConfirmationMailbox::finish(id);
  }
}

TEST(RecordedToolText, PrefersRecordThenFirstTextThenErrorFlag) {
  mcp::CallToolResult withRecord = mcp::CallToolResult::makeText("full");
  withRecord.meta = Json{{"nurlo.record", "short"}};
  mcp::CallToolResult emptyRecord = mcp::CallToolResult::makeText("full");
  emptyRecord.meta = Json{{"nurlo.record", ""}};
  mcp::CallToolResult imageFirst;
  imageFirst.content = {mcp::Content::makeImage("AAAA", "image/png"), mcp::Content::makeText("")};
  mcp::CallToolResult onlyImage;
  onlyImage.content = {mcp::Content::makeImage("AAAA", "image/png")};
  mcp::CallToolResult failedImage = onlyImage;
  failedImage.isError = true;
  const std::pair<mcp::CallToolResult, std::string> cases[] = {
      {withRecord, "short"}, {emptyRecord, "full"}, {imageFirst, ""}, {onlyImage, "ok"}, {failedImage, "error"},
  };
  for (const auto& [result, text] : cases) EXPECT_EQ(recordedToolText(result), text);
}

}  // namespace
}  // namespace nurlo
