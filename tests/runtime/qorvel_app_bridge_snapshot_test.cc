// The application's snapshot of the whole state: real workers and forged
// files in a fresh home, and the change signal.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "audit/audit_record.h"
#include "confirmation/confirmation_test_support.h"
#include "confirmation/shared_confirmation_mailbox.h"
#include "runtime/qorvel_app_bridge.h"
#include "security/shared_runtime_control.h"
#include "session/runtime_presence.h"
#include "session/runtime_store.h"
#include "session/session_manager.h"
#include "support/file_io.h"
#include "support/main_queue.h"
#include "testing/child_process.h"
#include "testing/cpu_time.h"
#include "testing/nurlo_process.h"
#include "testing/scoped_home.h"
#include "workflow/workflow_store.h"

namespace nurlo {
namespace {

namespace Bridge = QORVELAppBridge;
using testing::NurloProcess;

// Each test needs a process of its own (tests/CMakeLists.txt registers them so):
// the process's sessions, current one included, and its grants, bound to the
// home of their first use, last as long as the process.
class BridgeSnapshotTest : public ::testing::Test {
 protected:
  void TearDown() override { MainQueue::drain(); }

  std::string runtimeFolder() const { return home.path() + "/.nurlo/runtime"; }

  // A worker of this home that has written its marker, naming the client
  // when one is given.
  std::unique_ptr<NurloProcess> worker(const std::optional<std::string>& client) {
    auto process = std::make_unique<NurloProcess>(NurloProcess::Options{.home = home.path()});
    if (client) {
      EXPECT_TRUE(process->request("initialize", testing::initializeParams(*client)).contains("result"));
    } else {
      // A ping is answered before initialize, so the worker is up without naming a client.
      EXPECT_TRUE(process->request("ping").contains("result"));
    }
    return process;
  }

  testing::ScopedHome home;
};

TEST_F(BridgeSnapshotTest, AFreshHomeShowsNothingRunningAndStartsNoSession) {
  std::filesystem::create_directories(runtimeFolder());
  const std::string deadMarker = runtimeFolder() + "/server-" + std::to_string(testing::ChildProcess::deadPid());
  ASSERT_TRUE(FileIO::writeAtomically(deadMarker, R"({"clientName":"Cursor","pid":1})"));

  const QORVELUIState state = Bridge::snapshot();
  EXPECT_FALSE(state.serverRunning);
  EXPECT_TRUE(state.activeClientNames.empty());
  EXPECT_FALSE(FileIO::exists(deadMarker));
  // No client is connected, so none is named: reading starts no session.
  EXPECT_EQ(state.clientName, "");
  EXPECT_EQ(state.sessionID, "");
  EXPECT_EQ(state.transport, "stdio");
  EXPECT_FALSE(state.emergencyStop);
  EXPECT_TRUE(state.sessions.empty());
  EXPECT_TRUE(SessionManager::shared().all().empty());
  EXPECT_TRUE(state.audit.empty());
  EXPECT_TRUE(state.confirmations.empty());
  EXPECT_TRUE(state.workflows.empty());
  EXPECT_TRUE(state.pendingWorkflows.empty());
}

TEST_F(BridgeSnapshotTest, TheApplicationsOwnSessionIsNoClientAndListenerClientsAreNamedAsTheyReported) {
  auto own = SessionManager::shared().start(Bridge::kApplicationClientName);
  auto cursor = SessionManager::shared().startSeparate("unknown");
  SessionManager::shared().withSession(cursor, [](MCPSession& session) { session.clientName = "Cursor"; });
  auto silent = SessionManager::shared().startSeparate("unknown");
  auto assistant = SessionManager::shared().startSeparate(Bridge::kAssistantClientName);

  const QORVELUIState state = Bridge::snapshot();
  EXPECT_EQ(state.clientName, Bridge::kApplicationClientName);
  EXPECT_EQ(state.sessionID, own->id);
  std::vector<std::string> listed;
  for (const auto& session : state.sessions) listed.push_back(session.clientName);
  std::ranges::sort(listed);
  EXPECT_EQ(listed, (std::vector<std::string>{"Apple Intelligence", "Cursor", "unknown"}));
  EXPECT_EQ(state.listenerClientNames, std::vector<std::string>{"Cursor"});
}

TEST_F(BridgeSnapshotTest, RunningWorkersAreNamedByTheirClientOncePerProcess) {
  auto unnamed = worker(std::nullopt);
  QORVELUIState state = Bridge::snapshot();
  EXPECT_TRUE(state.serverRunning);
  EXPECT_TRUE(state.activeClientNames.empty());

  auto first = worker("Cursor");
  EXPECT_EQ(Bridge::snapshot().activeClientNames, std::vector<std::string>{"cursor"});
  auto second = worker("Cursor");
  EXPECT_EQ(Bridge::snapshot().activeClientNames, (std::vector<std::string>{"cursor", "cursor"}));
  // One the set-up does not know, by the name it reported.
  auto stranger = worker("field-agent");
  auto names = Bridge::snapshot().activeClientNames;
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"cursor", "cursor", "field-agent"}));

  for (auto* process : {unnamed.get(), first.get(), second.get(), stranger.get()}) {
    process->closeStdin();
    process->wait();
  }
  state = Bridge::snapshot();
  EXPECT_FALSE(state.serverRunning);
  EXPECT_TRUE(state.activeClientNames.empty());
}

TEST_F(BridgeSnapshotTest, AStopTrippedByAnotherProcessShows) {
  ASSERT_TRUE(SharedRuntimeControl::setEmergencyStop(true));
  EXPECT_TRUE(Bridge::snapshot().emergencyStop);
}

TEST_F(BridgeSnapshotTest, AQuestionInTheStoreAndTheMailboxIsListedOnceAsTheStoreHasIt) {
  auto shared = testing::sampleRequest();
  shared.why = "asked here";
  RuntimeStore::shared().notePendingConfirmation(shared);
  MainQueue::drain();
  auto mailboxCopy = shared;
  mailboxCopy.why = "asked by a worker";
  SharedConfirmationMailbox::publish(mailboxCopy);
  auto other = testing::sampleRequest();
  other.risk = RiskLevel::externalImpact;
  SharedConfirmationMailbox::publish(other);

  auto rows = Bridge::snapshot().confirmations;
  ASSERT_EQ(rows.size(), 2u);
  std::sort(rows.begin(), rows.end(), [&](const auto& a, const auto&) { return a.id == shared.id; });
  EXPECT_EQ(rows[0].why, "asked here");
  EXPECT_EQ(rows[0].tool, "set_value");
  EXPECT_EQ(rows[0].risk, "dataChanging");
  EXPECT_TRUE(rows[0].grantable);
  EXPECT_EQ(rows[1].id, other.id);
  EXPECT_EQ(rows[1].risk, "externalImpact");
}

// A worker's question of megabytes is read once, and the snapshots taken
// every few seconds while it waits share its text instead of copying it;
// once its file is written anew they carry the new text.
TEST_F(BridgeSnapshotTest, SnapshotsOfAnUnchangedMailboxShareAQuestionsText) {
  auto request = testing::sampleRequest();
  request.target = "https://example.com/?q=" + std::string(1 << 20, 'a');
  request.preview = "Fetch URL\n" + request.target;
  SharedConfirmationMailbox::publish(request);
  // Past the time a change could hide within the file's timestamp.
  const std::string path = SharedConfirmationMailbox::requestPath(request.id);
  const auto written = std::filesystem::last_write_time(path);
  std::filesystem::last_write_time(path, written - std::chrono::seconds(5));

  auto storage = [](const auto& text) { return static_cast<const std::string&>(text).data(); };
  const QORVELUIState first = Bridge::snapshot();
  const QORVELUIState second = Bridge::snapshot();
  ASSERT_EQ(first.confirmations.size(), 1u);
  ASSERT_EQ(second.confirmations.size(), 1u);
  EXPECT_EQ(first.confirmations[0], second.confirmations[0]);
  EXPECT_EQ(storage(first.confirmations[0].target), storage(second.confirmations[0].target));
  EXPECT_EQ(storage(first.confirmations[0].preview), storage(second.confirmations[0].preview));

  request.target = "https://example.com/other";
  request.preview = "Fetch URL\n" + request.target;
  SharedConfirmationMailbox::publish(request);
  const QORVELUIState third = Bridge::snapshot();
  ASSERT_EQ(third.confirmations.size(), 1u);
  EXPECT_EQ(static_cast<const std::string&>(third.confirmations[0].target), request.target);
  EXPECT_EQ(static_cast<const std::string&>(third.confirmations[0].preview), request.preview);
  EXPECT_NE(first.confirmations[0], third.confirmations[0]);
}

// The questions come in the order they were asked, soonest expiry first,
// whichever process holds them: one asked later cannot go before one already
// on screen by the luck of its random id. Expiries are compared in whole
// seconds, as the mailbox writes them, and equal ones go by id.
TEST_F(BridgeSnapshotTest, QuestionsAreListedSoonestExpiryFirstThenById) {
  using std::chrono::milliseconds, std::chrono::seconds;
  const auto now = std::chrono::floor<seconds>(std::chrono::system_clock::now());
  struct Question {
    const char* id;
    std::chrono::system_clock::duration expiresIn;
    bool inProcess;
  };
  const Question questions[] = {
      {"20000000-0000-4000-8000-000000000000", seconds(90), false},
      {"10000000-0000-4000-8000-000000000000", seconds(60), false},
      {"0A000000-0000-4000-8000-000000000000", milliseconds(60'500), true},
      {"F0000000-0000-4000-8000-000000000000", seconds(30), false},
      {"E0000000-0000-4000-8000-000000000000", seconds(30), true},
  };
  for (const Question& question : questions) {
    auto request = testing::sampleRequest();
    request.id = question.id;
    request.expiresAt = now + question.expiresIn;
    if (question.inProcess) {
      RuntimeStore::shared().notePendingConfirmation(request);
    } else {
      SharedConfirmationMailbox::publish(request);
    }
  }
  MainQueue::drain();

  std::vector<std::string> ids;
  for (const auto& row : Bridge::snapshot().confirmations) ids.push_back(row.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"E0000000-0000-4000-8000-000000000000", "F0000000-0000-4000-8000-000000000000",
                                           "0A000000-0000-4000-8000-000000000000", "10000000-0000-4000-8000-000000000000",
                                           "20000000-0000-4000-8000-000000000000"}));
}

TEST_F(BridgeSnapshotTest, AuditRowsAreTheNewestFiftyWithTheirIdsAndShortSummaries) {
  std::string log = "not a record\n";
  for (int i = 0; i < 60; ++i) {
    AuditRecord record;
    record.timestamp = std::chrono::sys_seconds{std::chrono::seconds{1700000000 + i}};
    record.client = "Cursor";
    record.tool = "Click";
    record.risk = "dataChanging";
    record.policy = i == 59 ? "confirm" : "allow";
    record.confirmation = i == 59 ? std::optional<std::string>("deny") : std::nullopt;
    record.result = i == 10 ? std::string(100, 'x') : "é" + std::string(99, 'y');
    record.durationMs = 12;
    record.target = "Notes";
    record.captureId = i == 20 ? std::optional<std::string>("cap-1") : std::nullopt;
    // A call the server stopped halfway: an error to its client, and so
    // said apart from a failure.
    record.error = i == 30;
    record.stoppedByServer = i == 30;
    log += AuditLine::encode(record) + "\n";
  }
  std::filesystem::create_directories(home.file(".nurlo/audit"));
  ASSERT_TRUE(FileIO::writeAtomically(home.file(".nurlo/audit/audit.jsonl"), log));

  const auto rows = Bridge::snapshot().audit;
  ASSERT_EQ(rows.size(), 50u);
  EXPECT_EQ(rows[0].id, "1700000010.0-Click-12");
  // One word longer than a row: cut inside it, marked as cut.
  EXPECT_EQ(rows[0].summary, std::string(79, 'x') + "…");
  EXPECT_EQ(rows[1].summary, "é" + std::string(78, 'y') + "…");
  EXPECT_EQ(rows[10].captureId, "cap-1");
  EXPECT_TRUE(rows[20].failed && rows[20].stoppedByServer);
  EXPECT_FALSE(rows[19].stoppedByServer);
  EXPECT_EQ(rows[0].app, "Notes");
  EXPECT_EQ(rows.back().id, "1700000059.0-Click-12");
  EXPECT_EQ(rows.back().result, "confirm");
  EXPECT_EQ(rows.back().policy, "confirm");
  EXPECT_EQ(rows.back().confirmation, "deny");
}

TEST_F(BridgeSnapshotTest, ARowDescribesItsCallEvenWhenTheResultWasHidden) {
  const std::string sentence =
      "Moved the quarterly report into the archive folder where the old monthly reports are kept";
  // A path of 78 characters: one word longer than a row.
  const std::string path = "/home/u/Documents/Clients/Northwind Traders/2026-review/appendix-c-figures.txt";
  struct Case {
    std::string tool;
    std::optional<std::string> target;
    std::string result;
    std::string summary;
  };
  const Case cases[] = {
      {"Shell", std::nullopt, "[redacted 238 chars]", "Run shell command"},
      {"read_text", "Bitwarden", "[redacted 40 chars]", "Read text · Bitwarden"},
      {"files_list", "/home/u", "", "List files · /home/u"},
      {"some_tool", std::nullopt, "[redacted]", "some_tool"},
      {"files_move", std::nullopt, "Moved.", "Moved."},
      // 89 characters: the first 79 and "…", inside a word or not.
      {"files_move", std::nullopt, sentence,
       "Moved the quarterly report into the archive folder where the old monthly report…"},
      {"files_copy", std::nullopt, "Copied " + path + " to " + path + ".",
       "Copied " + path.substr(0, 72) + "…"},
  };
  std::string log;
  for (size_t i = 0; i < std::size(cases); ++i) {
    AuditRecord record;
    record.timestamp = std::chrono::sys_seconds{std::chrono::seconds{1700000000 + static_cast<int>(i)}};
    record.client = "Cursor";
    record.tool = cases[i].tool;
    record.target = cases[i].target;
    record.risk = "readOnly";
    record.policy = "allow";
    record.result = cases[i].result;
    log += AuditLine::encode(record) + "\n";
  }
  std::filesystem::create_directories(home.file(".nurlo/audit"));
  ASSERT_TRUE(FileIO::writeAtomically(home.file(".nurlo/audit/audit.jsonl"), log));
  const auto rows = Bridge::snapshot().audit;
  ASSERT_EQ(rows.size(), std::size(cases));
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].summary, cases[i].summary) << cases[i].result;
}

// Activity's and Live's rows repeat what a question showed of a call, and
// show it as the question did: a character that would show as nothing or
// turn the row around shows as its mark, in a Shell command, a URL or a
// path, and a target of any length is cut to a row's.
TEST_F(BridgeSnapshotTest, ARowShowsHiddenCharactersMarkedAndAnyTargetCut) {
  struct Case {
    const char* name;
    std::string tool;
    std::optional<std::string> target;
    std::string result;
    std::string summary;
  };
  const Case cases[] = {
      {"Shell command in the result", "Shell", std::nullopt, "echo \"\u202E\" ; rm -rf ~/Documents ; echo \"\u202C\"",
       "echo \"⟨U+202E⟩\" ; rm -rf ~/Documents ; echo \"⟨U+202C⟩\""},
      {"URL as the target of a hidden result", "fetch_url", "https://example.com/\u202Egpj.exe/download",
       "[redacted 12 chars]", "Fetch URL · https://example.com/⟨U+202E⟩gpj.exe/download"},
      {"path as the target", "files_write", "/tmp/a\u200Bb\u2067c\u2069\uFEFF.txt", "",
       "Write file · /tmp/a⟨U+200B⟩b⟨U+2067⟩c⟨U+2069⟩⟨U+FEFF⟩.txt"},
      // 79 characters and "…", as a long result is cut.
      {"a path of 65,536 bytes", "files_write", "/tmp/" + std::string(65531, 'n'), "",
       "Write file · /tmp/" + std::string(61, 'n') + "…"},
  };
  std::string log;
  for (size_t i = 0; i < std::size(cases); ++i) {
    AuditRecord record;
    record.timestamp = std::chrono::sys_seconds{std::chrono::seconds{1700000000 + static_cast<int>(i)}};
    record.client = "Cursor";
    record.tool = cases[i].tool;
    record.target = cases[i].target;
    record.risk = "dataChanging";
    record.policy = "confirm";
    record.result = cases[i].result;
    log += AuditLine::encode(record) + "\n";
  }
  std::filesystem::create_directories(home.file(".nurlo/audit"));
  ASSERT_TRUE(FileIO::writeAtomically(home.file(".nurlo/audit/audit.jsonl"), log));
  const auto rows = Bridge::snapshot().audit;
  ASSERT_EQ(rows.size(), std::size(cases));
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].summary, cases[i].summary) << cases[i].name;
}

TEST_F(BridgeSnapshotTest, GrantsPreferencesSessionsAndWorkflowsAreCarried) {
  FileIO::ensureDirectory(home.file(".nurlo"));
  ASSERT_TRUE(FileIO::writeAtomically(home.file(".nurlo/grants.json"), R"(["tool:b","tool:a"])"));
  SessionManager::shared().start("Cursor");
  SessionManager::shared().addGrant("tool:z", std::nullopt);
  SessionManager::shared().addGrant("tool:y", std::nullopt);
  Bridge::setCompactReadText(true);
  Bridge::callTool("system_info", nlohmann::json::object());

  WorkflowDocument saved;
  saved.id = "saved-1";
  saved.name = "Saved";
  saved.steps.push_back(WorkflowStep{.tool = "Wait"});
  WorkflowStore::shared().withLock([&] { WorkflowStore::shared().save(saved); });
  WorkflowDocument pending = saved;
  pending.id = "pending-1";
  pending.steps.push_back(WorkflowStep{.tool = "Snapshot"});
  WorkflowStore::shared().savePending(pending);

  const QORVELUIState state = Bridge::snapshot();
  EXPECT_EQ(state.persistentGrants, (std::vector<std::string>{"tool:a", "tool:b"}));
  EXPECT_EQ(state.sessionGrants, (std::vector<std::string>{"tool:y", "tool:z"}));
  EXPECT_TRUE(state.compactReadTextEnabled);
  EXPECT_EQ(state.clientName, "Cursor");
  // The process's own session is not listed beside its clients' sessions.
  EXPECT_EQ(state.sessions.size(), 1u);
  EXPECT_EQ(std::count_if(state.sessions.begin(), state.sessions.end(),
                          [](const QORVELUISession& s) { return s.clientName == "Apple Intelligence" && s.actionCount == 1; }),
            1);
  ASSERT_EQ(state.workflows.size(), 1u);
  EXPECT_EQ(state.workflows[0].id, "saved-1");
  ASSERT_EQ(state.pendingWorkflows.size(), 1u);
  EXPECT_EQ(state.pendingWorkflows[0].stepCount, 2);
}

// The application holds a saved workflow as the row it shows: its first
// steps with each value's start, and the counts of them all, so a folder of
// large recordings costs a snapshot what its rows cost. A file it cannot use
// is read once, and one too large for a workflow not at all.
TEST_F(BridgeSnapshotTest, SavedWorkflowsAreHeldAsBoundedRows) {
  WorkflowDocument large;
  large.id = "large";
  large.name = "Large";
  for (int each = 0; each < 300; ++each)
    large.steps.push_back(WorkflowStep{.tool = "notify", .arguments = {{"v", std::string(15'000, 'v')}}});
  WorkflowStore::shared().withLock([&] { WorkflowStore::shared().save(large); });
  const std::string root = home.path() + "/.nurlo/workflows";
  std::string cutShort = R"({"version":1,"id":"cut","name":"Cut","createdAt":"2025-03-01T09:30:00Z","steps":[{"tool":)"
                         R"("notify","arguments":{"v":")" + std::string(5'000'000, 'v');
  ASSERT_TRUE(FileIO::writeAtomically(root + "/cut.json", cutShort));
  ASSERT_TRUE(FileIO::writeAtomically(root + "/huge.json", std::string(40'000'000, ' ')));

  const QORVELUIState state = Bridge::snapshot();
  ASSERT_EQ(state.workflows.size(), 1u);
  const QORVELUIWorkflow& row = state.workflows[0];
  EXPECT_EQ(row.stepCount, 300);
  size_t held = 0;
  for (const QORVELUIWorkflowStep& step : row.steps) {
    held += step.plainLanguage.size() + step.call.size();
    for (const QORVELUIWorkflowArgument& argument : step.arguments) held += argument.key.size() + argument.value.size();
  }
  EXPECT_GT(held, 0u);
  EXPECT_LT(held, 64u * 1024);
  for (int again = 0; again < 2; ++again) {
    const auto spent = testing::threadCpuTime([] { Bridge::snapshot(); });
    EXPECT_LT(spent, std::chrono::milliseconds(50) * testing::kInstrumentedSlowdown);
  }
}

TEST_F(BridgeSnapshotTest, TheChangeSignalArrivesOnTheMainQueueAfterTheChange) {
  Bridge::snapshot();  // starts the session, itself a change
  MainQueue::drain();
  std::vector<bool> pausedWhenTold;
  auto token = Bridge::subscribeToChanges([&] { pausedWhenTold.push_back(Bridge::snapshot().paused); });
  Bridge::pause();
  EXPECT_TRUE(pausedWhenTold.empty());
  MainQueue::drain();
  EXPECT_EQ(pausedWhenTold, std::vector<bool>{true});

  RuntimeStore::shared().noteWorkflowsChanged();
  MainQueue::drain();  // the store's signal
  MainQueue::drain();  // the observer it posted
  EXPECT_EQ(pausedWhenTold, (std::vector<bool>{true, true}));

  Bridge::unsubscribeFromChanges(token);
  Bridge::resume();
  MainQueue::drain();
  EXPECT_EQ(pausedWhenTold.size(), 2u);
}

}  // namespace
}  // namespace nurlo
