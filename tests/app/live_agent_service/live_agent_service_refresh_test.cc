// The refresh: one snapshot turned into the status, the client rows, the
// sessions, the activity, the confirmation cards, the permission rows, the
// tools and folders, and the workflows through their cache.
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/live_agent_service/live_agent_service_harness.h"
#include "app/live_agent_service/snapshot_conversion.h"
#include "testing/pipe_wait_probe.h"

namespace nurlo::testing {
namespace {

using kit::ActivityEntry;
using kit::ActivityKind;
using kit::AgentStatus;
using kit::MCPClient;
using kit::RiskLevel;
using kit::SystemPermission;
using std::chrono::seconds;
using Clock = std::chrono::system_clock;

// Written as a full UUID, so the tests can expect a session's id to keep this very text, while a
// short id such as "stdio-1" goes through Uuid::stable. Its first eight characters, 1234ABCD, are
// what a confirmation card shows of it.
constexpr const char* kSessionID = "1234ABCD-0000-4000-8000-000000000001";

// The defaults make a plain read-only call with no coordinate fallback and no confirmation answer.
// The ending flags are left as the struct sets them, and the helpers below switch them on.
QORVELUIAudit record(std::string id, std::string tool, std::string result, std::string risk = "readOnly",
                     bool fallback = false, std::optional<std::string> confirmation = std::nullopt) {
  QORVELUIAudit row;
  row.id = std::move(id);
  // Each record gets the same moment, so the order the tests expect of the activity has to come
  // from a record's place in the snapshot's list.
  row.at = Clock::time_point(seconds(1000));
  row.tool = std::move(tool);
  // Reads row.tool because the parameter has already been moved from.
  row.summary = "did " + row.tool;
  row.client = "Cursor";
  row.risk = std::move(risk);
  row.result = std::move(result);
  // The policy repeats the result text, copied from the row because the parameter was moved. A
  // case given "confirm" therefore has "confirm" in both fields.
  row.policy = row.result;
  row.fallback = fallback;
  row.confirmation = std::move(confirmation);
  return row;
}

// The record of a call whose question was withdrawn as its client left.
QORVELUIAudit withdrawn(QORVELUIAudit row) {
  // These helpers take the row by value and hand it back, so they nest:
  // notRun(stoppedByServer(record(...))) carries all the flags of both.
  row.withdrawn = true;
  return row;
}

// The record of a call whose tool ran and said it did not do what was asked.
QORVELUIAudit failed(QORVELUIAudit row) {
  row.failed = true;
  return row;
}

// The record of a call the server stopped halfway: an error to its client.
QORVELUIAudit stoppedByServer(QORVELUIAudit row) {
  // Sets failed too, as the client does get an error. A case built with this helper thus shows
  // that being stopped by the server outranks having failed.
  row.failed = true;
  row.stoppedByServer = true;
  return row;
}

// The record of a call its own client cancelled.
QORVELUIAudit cancelledByClient(QORVELUIAudit row) {
  // Leaves failed alone on purpose of the cases: with failed added the call had begun and reads as
  // stopped, and without it a waiting question reads as withdrawn.
  row.cancelledByClient = true;
  return row;
}

// The record of a call that never began.
QORVELUIAudit notRun(QORVELUIAudit row) {
  row.notRun = true;
  return row;
}

// One step, an hourly schedule and two runs, enough to see every nested part converted. The
// revision is a parameter because the service's cache decides by it whether to convert again.
QORVELUIWorkflow workflow(std::string id, std::string name, std::string revision) {
  QORVELUIWorkflow row;
  row.id = std::move(id);
  row.name = std::move(name);
  row.revision = std::move(revision);
  row.stepCount = 1;
  row.steps = {{1, "Open Notes", "apps_launch", false, {{"name", "Notes", false}}}};
  row.schedule.kind = "hourly";
  // The first run succeeded on its schedule; the second failed at step 1. Its trigger, "someone",
  // is no known word and is expected to come out as a client's run.
  row.runs = {{Clock::time_point(seconds(5)), true, std::nullopt, std::nullopt, "scheduled", 12, "done"},
              {Clock::time_point(seconds(4)), false, 1, "apps_launch", "someone", 3, "no"}};
  return row;
}

// Pins the order of precedence: emergency stop, waiting confirmation, pause, running tool, then
// ready. A new status needs its place in this order and a row in the table.
TEST_F(LiveAgentServiceTest, StatusTakesTheFirstRuleThatHolds) {
  struct Case {
    bool stop;
    bool confirmation;
    bool paused;
    std::optional<std::string> tool;
    bool serverRunning;
    AgentStatus expected;
  };
  // Each row switches off the winner of the row before and leaves the weaker conditions on, so a
  // swapped pair of rules shows up. The last two rows differ only in the server: a stopped one
  // still reads as ready and is told apart by isServerRunning.
  const Case cases[] = {
      {true, true, true, "Click", true, AgentStatus::emergencyStopped},
      {false, true, true, "Click", true, AgentStatus::confirmationRequired},
      {false, false, true, "Click", true, AgentStatus::paused},
      {false, false, false, "Click", true, AgentStatus::acting},
      {false, false, false, std::nullopt, true, AgentStatus::ready},
      {false, false, false, std::nullopt, false, AgentStatus::ready},
  };
  start();
  for (const Case& each : cases) {
    bridge->state.emergencyStop = each.stop;
    // Cleared on each pass, since the bridge's state outlives the row. Left over from the second
    // row, a confirmation would hide the pause that the third row tests.
    bridge->state.confirmations.clear();
    if (each.confirmation) bridge->state.confirmations.push_back({.id = kSessionID, .tool = "Click"});
    bridge->state.paused = each.paused;
    bridge->state.currentTool = each.tool;
    bridge->state.serverRunning = each.serverRunning;
    // The getters are read straight after this call without draining the main queue, so refresh
    // has to have stored the new state by the time it returns.
    service->refresh();
    EXPECT_EQ(service->status(), each.expected) << kit::toString(each.expected);
    EXPECT_EQ(service->isServerRunning(), each.serverRunning);
  }
}

// The moment the stop came on is the service's, kept from the refresh that
// first found it until one finds it off, whatever shows it meanwhile.
TEST_F(LiveAgentServiceTest, TheEmergencyStopKeepsTheMomentItWasFirstFound) {
  start();
  EXPECT_EQ(service->emergencyStoppedAt(), std::nullopt);
  const auto before = std::chrono::system_clock::now();
  // The test calls no refresh here or after resume below, so each of the two has to bring the
  // service's own view up to date before it returns.
  service->emergencyStop();
  const auto after = std::chrono::system_clock::now();
  const auto stoppedAt = service->emergencyStoppedAt();
  ASSERT_TRUE(stoppedAt.has_value());
  // The service reads the clock itself, so the moment can only be bracketed between two readings
  // taken around the call.
  EXPECT_TRUE(before <= *stoppedAt && *stoppedAt <= after);
  // The stop is still on at this refresh. Comparing the whole optional shows that the moment was
  // neither stamped again nor dropped.
  service->refresh();
  EXPECT_EQ(service->emergencyStoppedAt(), stoppedAt);
  service->resume();
  EXPECT_EQ(service->emergencyStoppedAt(), std::nullopt);
}

// Kind, risk and result are worked out separately from the same record, so a case may be ordinary
// in two of them and test the third. The ids run from a to y, and a failure names its case by that
// letter.
TEST_F(LiveAgentServiceTest, ActivityReadsKindRiskAndResultFromEachRecord) {
  // The record is the input as the bridge would list it; the other three are what the activity
  // entry must show for it.
  struct Case {
    QORVELUIAudit record;
    ActivityKind kind;
    RiskLevel risk;
    ActivityEntry::Result result;
  };
  // For the kind, a denial outranks the coordinate fallback (a), which outranks the tool's name
  // (b). For the risk, text that is empty or not an exact known word counts as high, so "Low" in
  // case i is high while "low" in b is low. For the result, notRun comes first (t, u, v), then a
  // withdrawn question even if answered allowOnce (q). A refused or expired answer outranks failed
  // (o), and so does a stop by the server or the client (r, w).
  const Case cases[] = {
      {record("a", "Click", "deny: protected", "readOnly", true), ActivityKind::policyDenial, RiskLevel::low,
       ActivityEntry::Result::blocked},
      {record("b", "Click", "allow", "low", true), ActivityKind::coordinateFallback, RiskLevel::low,
       ActivityEntry::Result::done},
      {record("c", "Shell", "allow", "reversible"), ActivityKind::shellCommand, RiskLevel::medium,
       ActivityEntry::Result::done},
      {record("d", "files_write", "allow", "dataChanging"), ActivityKind::fileOperation, RiskLevel::medium,
       ActivityEntry::Result::done},
      {record("e", "cleanup_scan", "failed", "medium"), ActivityKind::fileOperation, RiskLevel::medium,
       ActivityEntry::Result::failed},
      {record("f", "inspect_app", "allow", "externalImpact"), ActivityKind::observation, RiskLevel::high,
       ActivityEntry::Result::done},
      {record("g", "Screenshot", "allow", "destructive"), ActivityKind::observation, RiskLevel::high,
       ActivityEntry::Result::done},
      {record("h", "read_text", "allow", ""), ActivityKind::observation, RiskLevel::high, ActivityEntry::Result::done},
      {record("i", "press_element", "allow", "Low"), ActivityKind::semanticAction, RiskLevel::high,
       ActivityEntry::Result::done},
      // Refused at the confirmation: the policy said "confirm", the answer
      // says it never ran.
      {record("j", "files_delete", "confirm", "destructive", false, "deny"), ActivityKind::fileOperation,
       RiskLevel::high, ActivityEntry::Result::blocked},
      {record("k", "files_delete", "confirm", "destructive", false, "expired"), ActivityKind::fileOperation,
       RiskLevel::high, ActivityEntry::Result::blocked},
      {record("l", "files_delete", "confirm", "destructive", false, "emergencyStop"), ActivityKind::fileOperation,
       RiskLevel::high, ActivityEntry::Result::blocked},
      {record("m", "files_delete", "confirm", "destructive", false, "allowOnce"), ActivityKind::fileOperation,
       RiskLevel::high, ActivityEntry::Result::done},
      {failed(record("n", "press_element", "allow", "dataChanging")), ActivityKind::semanticAction, RiskLevel::medium,
       ActivityEntry::Result::failed},
      {failed(record("o", "files_delete", "confirm", "destructive", false, "expired")), ActivityKind::fileOperation,
       RiskLevel::high, ActivityEntry::Result::blocked},
      // Withdrawn as its client left, unanswered or answered too late: nobody's
      // choice, whatever the answer says.
      {withdrawn(record("p", "files_write", "confirm", "dataChanging", false, "expired")),
       ActivityKind::fileOperation, RiskLevel::medium, ActivityEntry::Result::withdrawn},
      {withdrawn(record("q", "files_write", "confirm", "dataChanging", false, "allowOnce")),
       ActivityKind::fileOperation, RiskLevel::medium, ActivityEntry::Result::withdrawn},
      // A Type the server stopped where it had got to did not fail.
      {stoppedByServer(record("r", "Type", "allow", "dataChanging")), ActivityKind::semanticAction,
       RiskLevel::medium, ActivityEntry::Result::stopped},
      // Never begun, whatever its policy, its client or the server stopping
      // it, or a question never put: nothing was asked or done.
      {notRun(record("s", "Wait", "allow")), ActivityKind::semanticAction, RiskLevel::low,
       ActivityEntry::Result::notRun},
      {notRun(stoppedByServer(record("t", "files_write", "confirm", "dataChanging"))), ActivityKind::fileOperation,
       RiskLevel::medium, ActivityEntry::Result::notRun},
      {notRun(cancelledByClient(record("u", "files_write", "confirm", "dataChanging"))),
       ActivityKind::fileOperation, RiskLevel::medium, ActivityEntry::Result::notRun},
      {notRun(withdrawn(record("v", "files_write", "allow", "dataChanging"))), ActivityKind::fileOperation,
       RiskLevel::medium, ActivityEntry::Result::notRun},
      // Stopped by its own client where it had got to; a question it took
      // back while it waited, unanswered.
      {failed(cancelledByClient(record("w", "Wait", "allow"))), ActivityKind::semanticAction, RiskLevel::low,
       ActivityEntry::Result::stopped},
      {cancelledByClient(record("x", "files_write", "confirm", "dataChanging")), ActivityKind::fileOperation,
       RiskLevel::medium, ActivityEntry::Result::withdrawn},
      {failed(cancelledByClient(record("y", "files_write", "allow", "dataChanging", false, "allowOnce"))),
       ActivityKind::fileOperation, RiskLevel::medium, ActivityEntry::Result::stopped},
  };
  // Filled before start, because the refresh made while the service is built is the one that reads
  // these records.
  for (const Case& each : cases) bridge->state.audit.push_back(each.record);
  start();

  const auto entries = service->activity();
  // Has to be an ASSERT, as the loop indexes both lists by the same count.
  ASSERT_EQ(entries.size(), std::size(cases));
  // With 25 cases, entries[0] is checked against y at index 24, and entries[24] against a at index
  // 0.
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Newest first: the snapshot lists the oldest first.
    const Case& each = cases[std::size(cases) - 1 - i];
    const ActivityEntry& entry = entries[i];
    SCOPED_TRACE(each.record.id);
    EXPECT_EQ(entry.kind, each.kind);
    EXPECT_EQ(entry.risk, each.risk);
    EXPECT_EQ(entry.result, each.result);
    // The ids in this table are all different, so each entry takes the stable id of its record's
    // id alone. The next test covers ids that repeat.
    EXPECT_EQ(entry.id, kit::Uuid::stable(each.record.id));
    EXPECT_EQ(entry.usedCoordinateFallback, each.record.fallback);
    // The policy text passes through whole and unmapped: case a shows "deny: protected", not just
    // the word blocked.
    EXPECT_EQ(entry.details, (std::vector<std::pair<std::string, std::string>>{{"Tool", each.record.tool},
                                                                               {"Policy", each.record.policy}}));
    EXPECT_EQ(entry.policyExplanation, each.record.policy);
  }
}

TEST_F(LiveAgentServiceTest, RecordsThatShareAnIdStayApartAndKeepTheirIdentity) {
  // One tool, one second, one duration: the same id text twice.
  bridge->state.audit = {record("10-Click-0", "Click", "allow"), record("10-Click-0", "Click", "allow"),
                         record("11-Type-3", "Type", "allow")};
  // Marks the second of the two twins, so the test can tell which row it became once the list is
  // reversed.
  bridge->state.audit[1].captureId = "capture-2";
  start();
  const auto first = service->activity();
  ASSERT_EQ(first.size(), 3u);
  // Newest first, the rows are Type, the marked Click and the oldest Click. The oldest keeps the
  // plain stable id, and the later twin must get another one.
  EXPECT_NE(first[1].id, first[2].id);
  EXPECT_EQ(first[2].id, kit::Uuid::stable("10-Click-0"));
  EXPECT_EQ(first[1].captureId, "capture-2");

  // A newer record arriving leaves the earlier rows' identities alone.
  bridge->state.audit.push_back(record("10-Click-0", "Click", "allow"));
  // Twins have to be told apart counting from the oldest. Counted from the newest, this third twin
  // would take over the plain id, and the rows already shown would change identity.
  service->refresh();
  const auto second = service->activity();
  ASSERT_EQ(second.size(), 4u);
  // Each earlier row has moved down by one place, so second[i + 1] is compared with first[i].
  EXPECT_EQ(second[1].id, first[0].id);
  EXPECT_EQ(second[2].id, first[1].id);
  EXPECT_EQ(second[3].id, first[2].id);
  // The new twin must differ from both earlier ones, at places 2 and 3; place 1 is the Type
  // record.
  EXPECT_NE(second[0].id, second[2].id);
  EXPECT_NE(second[0].id, second[3].id);
}

TEST_F(LiveAgentServiceTest, ConfirmationCardsTakeTheirFallbacks) {
  // Gives no title, effect, reason or preview, so this card shows what stands in for each of them.
  QORVELUIConfirmation shell{.id = "00000000-0000-4000-8000-00000000000A", .tool = "Shell", .target = "~/src",
                             .risk = "sensitive", .reversible = false};
  QORVELUIConfirmation destructive{.id = "00000000-0000-4000-8000-00000000000B", .tool = "files_delete",
                                   .target = "~/a.txt", .effect = "Delete a.txt", .risk = "destructive",
                                   .reversible = false, .preview = "a.txt", .grantable = true,
                                   .title = "Delete the file?", .why = "It asked to clean up."};
  // The copy keeps reversible as false along with the effect, preview and reason. Only the risk
  // word, the grant and the title differ, so any change in the card comes from those three.
  QORVELUIConfirmation reversible = destructive;
  reversible.id = "00000000-0000-4000-8000-00000000000C";
  reversible.risk = "reversible";
  reversible.grantable = false;
  reversible.title = "";
  bridge->state.confirmations = {shell, destructive, reversible};
  start();

  const auto cards = service->pendingConfirmations();
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(cards[0].id.text(), shell.id);
  // The title falls back in steps: the server's own title, then the effect, then "Allow" with the
  // tool's name. This card has neither of the first two, and the third card stops at the effect.
  EXPECT_EQ(cards[0].title, "Allow Shell?");
  EXPECT_EQ(cards[0].action, "Shell");
  // Follows the tool: the Shell card is shown as code, while the files_delete card is not, though
  // both name a target.
  EXPECT_TRUE(cards[0].isCode);
  EXPECT_EQ(cards[0].preview, std::nullopt);
  EXPECT_EQ(cards[0].why, "This action needs your approval before it runs.");
  // The policy line carries the snapshot's own risk word, not the level it is mapped to.
  EXPECT_EQ(cards[0].policy, "Risk sensitive");
  EXPECT_EQ(cards[0].permanentScope, std::nullopt);
  EXPECT_TRUE(cards[0].requiresHold);

  EXPECT_EQ(cards[1].title, "Delete the file?");
  EXPECT_EQ(cards[1].action, "Delete a.txt");
  EXPECT_FALSE(cards[1].isCode);
  EXPECT_EQ(cards[1].preview, "a.txt");
  EXPECT_EQ(cards[1].why, "It asked to clean up.");
  EXPECT_EQ(cards[1].risk, RiskLevel::high);
  // The scope is built from the target and offered only when the confirmation is grantable. The
  // third card has the same target without the grant and so offers none.
  EXPECT_EQ(cards[1].permanentScope, "this tool on ~/a.txt");
  EXPECT_TRUE(cards[1].requiresHold) << "destructive and not reversible, though the server did not ask";

  EXPECT_EQ(cards[2].title, "Delete a.txt");
  EXPECT_EQ(cards[2].risk, RiskLevel::medium);
  // Its reversible field is still false, so that field alone does not ask for a hold; the risk
  // word "reversible" keeps it off.
  EXPECT_FALSE(cards[2].requiresHold);
  EXPECT_EQ(cards[2].permanentScope, std::nullopt);
}

// Three ways to find the client: a known name gives its known identity, an empty one stands for
// the process's own client, and an unknown one serves as both id and name.
TEST_F(LiveAgentServiceTest, TheCardNamesTheClientThatAsked) {
  bridge->state.sessionID = kSessionID;
  bridge->state.clientName = "Apple Intelligence";
  bridge->state.transport = "http";
  bridge->state.serverRunning = true;
  bridge->state.confirmations = {{.id = "00000000-0000-4000-8000-00000000000A", .client = "Cursor", .tool = "Click"},
                                 {.id = "00000000-0000-4000-8000-00000000000B", .client = "", .tool = "Click"},
                                 {.id = "00000000-0000-4000-8000-00000000000C", .client = "my-agent", .tool = "Click"}};
  start();
  const auto cards = service->pendingConfirmations();
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(cards[0].client, (MCPClient{"cursor", "Cursor", "", MCPClient::Connected{}}));
  // The process's client is put together from the session id, the client name and the transport.
  // Only the first eight characters of the id appear in the detail, while the id field keeps all
  // of it.
  EXPECT_EQ(cards[1].client, (MCPClient{kSessionID, "Apple Intelligence", "http \u00b7 session 1234ABCD",
                                        MCPClient::Connected{}}));
  EXPECT_EQ(cards[2].client.id, "my-agent");
  EXPECT_EQ(cards[2].client.name, "my-agent");

  // The process's client is offline while no server runs; a short session
  // id is shown whole.
  bridge->state.serverRunning = false;
  // Shorter than eight characters, which checks that the shortening copes with an id that has
  // nothing to cut.
  bridge->state.sessionID = "s1";
  service->refresh();
  EXPECT_EQ(service->pendingConfirmations()[1].client,
            (MCPClient{"s1", "Apple Intelligence", "http \u00b7 session s1", MCPClient::ConfiguredOffline{}}));
}

TEST_F(LiveAgentServiceTest, ThreePermissionRowsFollowTheSnapshotAndTheSpeechStatus) {
  using State = SystemPermission::State;
  bridge->state.accessibilityGranted = true;
  bridge->state.screenRecordingGranted = false;
  start();
  // Four statuses fold into three states: restricted reads as denied, since in neither case may
  // the app listen.
  const std::pair<SpeechAuthorizationStatus, State> cases[] = {
      {SpeechAuthorizationStatus::notDetermined, State::notRequested},
      {SpeechAuthorizationStatus::denied, State::denied},
      {SpeechAuthorizationStatus::restricted, State::denied},
      {SpeechAuthorizationStatus::authorized, State::granted},
  };
  for (const auto& [speechStatus, expected] : cases) {
    // Changed after the service was built, so the loop also shows that the speech status is read
    // again at each refresh and not kept from the first.
    speech->status = speechStatus;
    service->refresh();
    const auto rows = service->systemPermissions();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].state, expected);
  }
  const auto rows = service->systemPermissions();
  EXPECT_EQ(rows[0].id, "ax");
  EXPECT_EQ(rows[0].state, State::granted);
  EXPECT_TRUE(rows[0].isRequired);
  EXPECT_EQ(rows[0].settingsURL, "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
  EXPECT_EQ(rows[1].id, "screen");
  EXPECT_EQ(rows[1].name, "Screen Recording");
  // A flag that is false reads as denied. Of these rows, only speech is seen as notRequested,
  // because its status tells a question never asked from one refused.
  EXPECT_EQ(rows[1].state, State::denied);
  EXPECT_FALSE(rows[1].isRequired);
  EXPECT_EQ(rows[1].without, "the agent reads the accessibility tree instead.");
  EXPECT_EQ(rows[2].id, "speech");
  EXPECT_EQ(rows[2].symbolName, "mic");
  EXPECT_EQ(rows[2].settingsURL,
            "x-apple.systempreferences:com.apple.preference.security?Privacy_SpeechRecognition");
}

// The assistant is set up by NURLO_ASSISTANT_ENDPOINT as the app starts:
// its row says so while it is off, and offers nothing to press that could
// turn it on, as no settings pane here can.
TEST_F(LiveAgentServiceTest, TheAssistantRowLeadsTheClientRows) {
  const std::string turnOn = "Set NURLO_ASSISTANT_ENDPOINT to a local model server, then start Nurlo again.";
  bridge->state.activeClientNames = {"cursor"};
  start();
  auto rows = service->clients();
  // One row for the assistant and one for each client the set-up knows. The active "cursor" marks
  // its existing row and adds none.
  ASSERT_EQ(rows.size(), 1 + clientSetup->ids.size());
  EXPECT_EQ(rows[0], (MCPClient{"apple-intelligence", "Apple Intelligence", "On this Mac \u00b7 Live",
                                MCPClient::Connected{}, false}));
  EXPECT_EQ(rows[1].id, "cursor");
  EXPECT_EQ(rows[1].state, MCPClient::State{MCPClient::Connected{}});
  EXPECT_TRUE(service->onDeviceAssistantAvailable());

  // The assistant holds the same model object as the harness, but the service's rows change only
  // with the refresh that follows.
  model.setAvailability(LanguageModelAvailability::notEnabled);
  service->refresh();
  rows = service->clients();
  EXPECT_EQ(rows[0], (MCPClient{"apple-intelligence", "Apple Intelligence", turnOn, MCPClient::NotConfigured{}, false}));
  EXPECT_FALSE(service->onDeviceAssistantAvailable());
  EXPECT_EQ(service->onDeviceAssistantStatus(), turnOn);

  // Calls the conversion directly to reach the case of an unavailable assistant that gives no
  // reason: the row must still say something.
  EXPECT_EQ(SnapshotConversion::assistantRow(false, ""),
            (MCPClient{"apple-intelligence", "Apple Intelligence", "Not available", MCPClient::NotConfigured{}, false}));
}

TEST_F(LiveAgentServiceTest, ClientsOfTheAppsListenerAreConnectedUnderTheNameTheyReported) {
  // One rule for a worker's client and the listener's: a known one marks
  // its row, any other is listed once by the name it reported, counted and
  // offered nothing to set up.
  bridge->state.listenerClientNames = {"Cursor", "field-agent", "field-agent"};
  bridge->state.activeClientNames = {"stdio-agent", "field-agent"};
  start();
  auto rows = service->clients();
  // The three beyond the set-up's own are the assistant, stdio-agent and field-agent. The last is
  // reported three times, once by a worker and twice by the listener, and is still listed once.
  ASSERT_EQ(rows.size(), 3 + clientSetup->ids.size());
  // Reported as "Cursor" and matched to the row with the id "cursor". It stays configurable,
  // unlike the clients known only by the name they reported.
  EXPECT_EQ(rows[1].id, "cursor");
  EXPECT_EQ(rows[1].state, MCPClient::State{MCPClient::Connected{}});
  EXPECT_TRUE(rows[1].configurable);
  EXPECT_EQ(rows[2].state, MCPClient::State{MCPClient::ConfiguredOffline{}});
  // Reported clients come after the known ones, the workers' names before the listener's, which is
  // why stdio-agent stands first.
  const std::vector<MCPClient> reported(rows.end() - 2, rows.end());
  EXPECT_EQ(reported, (std::vector<MCPClient>{
                          {"stdio-agent", "stdio-agent", "Connected now", MCPClient::Connected{}, false},
                          {"field-agent", "field-agent", "Connected now", MCPClient::Connected{}, false}}));
}

TEST_F(LiveAgentServiceTest, SessionsKeepTheirIdentityAndShareTheProcessValues) {
  bridge->state.transport = "stdio";
  bridge->state.currentTool = "Click";
  // Grants and the current tool belong to the whole process, so each session is expected to show
  // them.
  bridge->state.sessionGrants = {"files_write:~/notes"};
  // The first session has no end and no tool of its own; the second ended at 30 seconds and names
  // Type. The pair covers both the fallback and the session's own value.
  bridge->state.sessions = {
      {"stdio-1", "Cursor", Clock::time_point(seconds(10)), std::nullopt, "Notes", std::nullopt, 3},
      {kSessionID, "Codex", Clock::time_point(seconds(20)), Clock::time_point(seconds(30)), std::nullopt, "Type", 1}};
  start();
  const auto sessions = service->sessions();
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].id, kit::Uuid::stable("stdio-1"));
  EXPECT_EQ(sessions[1].id.text(), kSessionID);
  EXPECT_EQ(sessions[0].client, (MCPClient{"stdio-1", "Cursor", "stdio", MCPClient::Connected{}}));
  // A session with an end time shows its client as offline, and the first, without one, as
  // connected.
  EXPECT_EQ(sessions[1].client.state, MCPClient::State{MCPClient::ConfiguredOffline{}});
  // With no tool of its own, the session shows the process's current one; the next line shows that
  // a session's own tool wins.
  EXPECT_EQ(sessions[0].currentActionLabel, "Click");
  EXPECT_EQ(sessions[1].currentActionLabel, "Type");
  EXPECT_EQ(sessions[0].status, AgentStatus::acting);
  EXPECT_EQ(sessions[0].actionCount, 3);
  ASSERT_EQ(sessions[1].grants.size(), 1u);
  // The id joins the session's id, a slash and the grant's text, so one grant shared by two
  // sessions has a different identity in each.
  EXPECT_EQ(sessions[1].grants[0].id, kit::Uuid::stable(std::string(kSessionID) + "/files_write:~/notes"));
  EXPECT_EQ(sessions[1].grants[0].lifetime, kit::Grant::Lifetime::session);

  service->refresh();
  EXPECT_EQ(service->sessions()[0].id, kit::Uuid::stable("stdio-1"));
}

TEST_F(LiveAgentServiceTest, ToolsAndFoldersAreBuiltOnce) {
  // "Gone" has no summary below, so it is left out: four names give three tools.
  bridge->toolList = {"Shell", "Screenshot", "Click", "Gone"};
  // What the configuration turns off comes in the summary.
  bridge->summaries = {{"Shell", {"Run a command", "sensitive", "shell", false}},
                       {"Screenshot", {"Take a screenshot", "readOnly", "screen"}},
                       {"Click", {"Click", "reversible", "general"}}};
  bridge->folderList = {{"/home/u/.ssh", true, true, "Keys"}, {"/home/u", false, true, std::nullopt}};
  // Set at odds with the end of the test, where it turns true and Shell must still be off: a
  // tool's switch comes from its summary, not from this flag.
  bridge->state.shellEnabled = false;
  bridge->state.screenshotsEnabled = true;
  start();

  const auto tools = service->tools();
  ASSERT_EQ(tools.size(), 3u);
  EXPECT_EQ(tools[0].name, "Shell");
  EXPECT_FALSE(tools[0].isEnabled);
  EXPECT_EQ(tools[0].risk, RiskLevel::high);
  // The rule follows the risk word too: "sensitive" asks always, and "readOnly" never.
  EXPECT_EQ(tools[0].rule, kit::ToolDescriptor::Rule::always);
  EXPECT_EQ(tools[0].domain, "shell");
  EXPECT_EQ(tools[0].summary, "Run a command");
  EXPECT_TRUE(tools[1].isEnabled);
  EXPECT_EQ(tools[1].rule, kit::ToolDescriptor::Rule::never);
  EXPECT_EQ(tools[2].risk, RiskLevel::medium);
  EXPECT_TRUE(tools[2].existsInEngine);
  EXPECT_EQ(service->folders(),
            (std::vector<kit::FolderRule>{{"/home/u/.ssh", kit::FolderRule::Kind::protected_, true, "Keys"},
                                          {"/home/u", kit::FolderRule::Kind::allowed, true, std::nullopt}}));

  bridge->state.shellEnabled = true;
  bridge->folderList.clear();
  // Both lists were read by the refresh in start, so two more leave each count at 1. The folder
  // list emptied above must not empty what the service already holds.
  service->refresh();
  service->refresh();
  EXPECT_EQ(bridge->toolListings, 1);
  EXPECT_EQ(bridge->folderListings, 1);
  EXPECT_FALSE(service->tools()[0].isEnabled);
  EXPECT_EQ(service->folders().size(), 2u);
}

// An empty list counts as not read yet, so each refresh asks again until something comes. Keeping
// the first empty answer would leave the tools and folders blank for good.
TEST_F(LiveAgentServiceTest, EmptyToolAndFolderListsAreAskedAgain) {
  start();
  EXPECT_TRUE(service->tools().empty());
  bridge->toolList = {"Click"};
  bridge->summaries = {{"Click", {"Click", "low", "general"}}};
  bridge->folderList = {{"/home/u", false, true, std::nullopt}};
  service->refresh();
  EXPECT_EQ(service->tools().size(), 1u);
  EXPECT_EQ(service->folders().size(), 1u);
}

TEST_F(LiveAgentServiceTest, WorkflowsAreConvertedAgainOnlyWhenTheirRevisionChanges) {
  bridge->state.workflows = {workflow("w1", "Morning", "r1")};
  bridge->state.pendingWorkflows = {workflow("p1", "Captured", "r1")};
  start();
  ASSERT_EQ(service->workflows().size(), 1u);
  const kit::WorkflowSnapshot converted = service->workflows()[0];
  EXPECT_EQ(converted.name(), "Morning");
  EXPECT_EQ(converted.schedule().kind, kit::WorkflowScheduleKind::hourly);
  ASSERT_EQ(converted.runs().size(), 2u);
  EXPECT_EQ(converted.runs()[0].trigger, kit::WorkflowRunTrigger::scheduled);
  // Any trigger word other than the known ones should land here rather than be dropped, so the run
  // still shows.
  EXPECT_EQ(converted.runs()[1].trigger, kit::WorkflowRunTrigger::client);
  EXPECT_EQ(converted.steps()[0].arguments[0].value, "Notes");
  EXPECT_EQ(service->pendingWorkflows()[0].name(), "Captured");

  // An unchanged revision means an unchanged workflow: the cached one stays.
  bridge->state.workflows[0].name = "Renamed";
  service->refresh();
  // The new name came without a new revision, so the old name proves that the cached conversion
  // was used.
  EXPECT_EQ(service->workflows()[0].name(), "Morning");

  bridge->state.workflows[0].revision = "r2";
  // An unknown schedule word must turn into off, not keep the hourly value of the earlier
  // conversion.
  bridge->state.workflows[0].schedule.kind = "fortnightly";
  service->refresh();
  EXPECT_EQ(service->workflows()[0].name(), "Renamed");
  EXPECT_EQ(service->workflows()[0].schedule().kind, kit::WorkflowScheduleKind::off);

  // Gone from both lists, it leaves the cache on that refresh: coming back
  // with its old revision, it is converted anew.
  const QORVELUIWorkflow kept = bridge->state.workflows[0];
  // The pending list still holds p1, but w1 is now in neither list, which is what lets its entry
  // go.
  bridge->state.workflows.clear();
  service->refresh();
  EXPECT_TRUE(service->workflows().empty());
  bridge->state.workflows = {kept};
  bridge->state.workflows[0].name = "Back again";
  // The revision is r2 again, the same as before it left. Had the entry stayed in the cache, the
  // name would still read "Renamed".
  service->refresh();
  EXPECT_EQ(service->workflows()[0].name(), "Back again");
}

TEST_F(LiveAgentServiceTest, PreferencesAddressAccountAndGalleryComeWithTheRefresh) {
  bridge->state.httpEndpoint = "http://127.0.0.1:8765/mcp";
  bridge->state.compactReadTextEnabled = true;
  bridge->state.autoAcceptCookiesEnabled = false;
  start();
  EXPECT_EQ(service->mcpHTTPURL(), "http://127.0.0.1:8765/mcp");
  EXPECT_TRUE(service->compactReadTextEnabled());
  EXPECT_FALSE(service->autoAcceptCookiesEnabled());
  EXPECT_EQ(service->configPath(), "/home/test/.nurlo/config.json");
  EXPECT_EQ(service->account(), std::nullopt);
  EXPECT_EQ(service->galleryPosts(), gallery->visiblePosts());
  // Keeps the comparison above from passing on two empty lists.
  EXPECT_FALSE(service->galleryPosts().empty());

  // Registered straight in the vault the service shares, without telling the service, so the
  // account can only show up through the refresh.
  ASSERT_TRUE(vault->registerAccount("Ada", "ada@example.com", "long enough"));
  service->refresh();
  ASSERT_TRUE(service->account());
  EXPECT_EQ(service->account()->email, "ada@example.com");
}

// A pipe put where the account and gallery files belong: the refresh reads
// neither, and never waits on one.
TEST_F(LiveAgentServiceTest, APipeForAnAccountOrGalleryFileLeavesTheRefreshAnswering) {
  // The service's first refresh runs before the pipes exist, so the one below is the first to meet
  // them.
  start();
  const std::vector<std::string> files = {folder.file("account/registry.json"), folder.file("gallery/posts.json"),
                                          folder.file("gallery/blocks.json")};
  // Stops the test if a pipe cannot be made, as the refresh would then have nothing to wait on and
  // the test would prove nothing.
  for (const std::string& file : files) ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0) << file;
  // Has to be in place before the refresh: opening a pipe to read normally blocks until something
  // opens it to write.
  PipeWaitProbe probe(files);
  service->refresh();
  EXPECT_FALSE(probe.finish()) << "the refresh waited on a pipe";
  EXPECT_EQ(service->account(), std::nullopt);
  // Posts and blocks could not be read, so the two posts that come with the catalog remain, and
  // the gallery is not left empty.
  ASSERT_EQ(service->galleryPosts().size(), 2u) << "the built-in posts alone";
  EXPECT_EQ(service->galleryPosts()[0].id, "seed-mail");
}

}  // namespace
}  // namespace nurlo::testing
