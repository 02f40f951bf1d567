// The Live tab: headline, detail line, clock, controls, banner, cards and
// recent rows over a fake service, and the preview service's acting state.
#include "ui/screens/live_screen_model.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "kit/activity_kind.h"
#include "support/main_queue.h"
#include "support/unicode_text.h"
#include "ui/mock/mock_agent_service.h"
#include "ui/recording_agent_service.h"

namespace nurlo::ui {
namespace {

using enum kit::AgentStatus;
using Clock = std::chrono::system_clock;
using State = kit::SystemPermission::State;
using Card = LiveScreenModel::InfoCard;
using Destination = LiveScreenModel::Destination;

// A client counts as connected through its state variant, not a flag. ConfiguredOffline stands for
// one that is set up but must stay out of counts and names.
kit::MCPClient client(const std::string& id, const std::string& name, bool connected = true) {
  kit::MCPClient value;
  value.id = id;
  value.name = name;
  if (connected) {
    value.state = kit::MCPClient::Connected{};
  } else {
    value.state = kit::MCPClient::ConfiguredOffline{};
  }
  return value;
}

// Each session built here has the client id "session", so tests that must tell sessions apart
// overwrite it. endedAt is left alone, which makes the session live; without a given start it
// begins at the clock's epoch.
kit::SessionSnapshot session(const std::string& clientName, std::optional<std::string> app = std::nullopt,
                             std::optional<std::string> action = std::nullopt, Clock::time_point startedAt = {}) {
  kit::SessionSnapshot value;
  value.client = client("session", clientName);
  value.controlledApp = std::move(app);
  value.currentActionLabel = std::move(action);
  value.startedAt = startedAt;
  return value;
}

kit::SystemPermission permission(const std::string& id, const std::string& name, bool required, State state) {
  kit::SystemPermission value;
  value.id = id;
  value.name = name;
  value.isRequired = required;
  value.state = state;
  return value;
}

kit::ToolDescriptor tool(const char* name, bool enabled) {
  kit::ToolDescriptor value;
  value.name = name;
  value.isEnabled = enabled;
  return value;
}

// The model is constructed from the service, so the service has to be declared first: members are
// built in declaration order and destroyed in reverse. Tests change the service's fields directly
// and the model shows the change on its next call.
struct Fixture {
  RecordingAgentService service;
  LiveScreenModel model{service};
};

TEST(LiveScreenModel, EachStatusSetsHeadlineDetailAndControls) {
  // Pause may be missing altogether, hence a presence flag, while Start and Stop are returned in
  // every status and differ in whether they are enabled.
  struct Case {
    kit::AgentStatus status;
    const char* headline;
    const char* detail;
    bool startEnabled;
    bool pausePresent;
    bool stopEnabled;
    bool stopProminent;
    const char* serviceValue;
    AgentStatusTone serviceTone;
  };
  const char* connect = "Connect a client in Clients to control this Mac";
  // Start is enabled in the three statuses where work is halted: offline, emergencyStopped and
  // paused. Pause exists just for verifying, acting and waiting. Stop is disabled only after an
  // emergency stop; when offline it stays enabled but loses its prominence. Paused still reads
  // "Running" on the service card, since the service itself is up.
  const Case cases[] = {
      {ready, "Service running", connect, false, false, true, true, "Running", AgentStatusTone::good},
      {offline, "Service off", connect, true, false, true, false, "Stopped", AgentStatusTone::warn},
      {emergencyStopped, "Service stopped", "Nothing can control this Mac until you start again", true, false, false,
       false, "Stopped", AgentStatusTone::warn},
      {paused, "Paused", "Start to let clients keep working", true, false, true, true, "Running",
       AgentStatusTone::good},
      {verifying, "Service running", connect, false, true, true, true, "Running", AgentStatusTone::good},
      {acting, "Working", connect, false, true, true, true, "Running", AgentStatusTone::good},
      {waiting, "Waiting", connect, false, true, true, true, "Running", AgentStatusTone::good},
      {observing, "Watching", connect, false, false, true, true, "Running", AgentStatusTone::good},
      {confirmationRequired, "Needs you", connect, false, false, true, true, "Running", AgentStatusTone::good},
      {blocked, "Blocked", connect, false, false, true, true, "Running", AgentStatusTone::good},
      {failed, "Failed", connect, false, false, true, true, "Running", AgentStatusTone::good},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kit::toString(c.status)));
    Fixture f;
    f.service.statusValue = c.status;
    EXPECT_EQ(f.model.headline(), c.headline);
    EXPECT_EQ(f.model.detailLine(), std::optional<std::string>(c.detail));
    // The fixture has no sessions, so there is no clock in any status, acting included.
    EXPECT_EQ(f.model.elapsedLabel(Clock::now()), std::nullopt);
    EXPECT_EQ(f.model.start(), (LiveScreenModel::Control{"Start", "play.fill", LiveScreenModel::ControlTint::good,
                                                         true, c.startEnabled}));
    EXPECT_EQ(f.model.pause().has_value(), c.pausePresent);
    // pause() returns an optional, so it may be dereferenced only in the rows where it is present.
    if (c.pausePresent) {
      EXPECT_FALSE(f.model.pause()->prominent);
    }
    const auto stop = f.model.stop();
    EXPECT_EQ(stop.title, "Stop");
    EXPECT_EQ(stop.symbol, "stop.fill");
    EXPECT_EQ(stop.enabled, c.stopEnabled);
    EXPECT_EQ(stop.prominent, c.stopProminent);
    // Cards are picked by position throughout these tests: 0 is the service, 1 clients, 2 access
    // and 3 tools. Reordering them in the model breaks these lookups.
    const Card service = f.model.infoCards()[0];
    EXPECT_EQ(service.value, c.serviceValue);
    EXPECT_EQ(service.tone, c.serviceTone);
  }
}

TEST(LiveScreenModel, ControlsCallTheServiceOnlyWhileEnabled) {
  Fixture f;
  f.service.statusValue = acting;
  // Each press checks its control again against the status of the moment. Of the six presses here
  // three get through, and a disabled or absent control leaves no trace in the recorded calls.
  f.model.pressStart();  // disabled while running
  f.model.pressPause();
  f.model.pressStop();
  f.service.statusValue = emergencyStopped;
  f.model.pressPause();  // not shown
  f.model.pressStop();   // disabled
  f.model.pressStart();
  EXPECT_EQ(f.service.calls, (std::vector<std::string>{"pause", "emergency stop", "resume"}));
}

TEST(LiveScreenModel, OnDeviceAssistantOffersChatWhenNothingElseIsSaid) {
  Fixture f;
  f.service.assistantAvailable = true;
  EXPECT_EQ(f.model.detailLine(), "Ready for a client, or Chat on this Mac");
  // A connected client outranks the assistant's offer, although the assistant is still available.
  f.service.clientList = {client("cursor", "Cursor")};
  EXPECT_EQ(f.model.detailLine(), "Cursor is connected");
}

TEST(LiveScreenModel, ShortActionTrimsHidesRedactionsAndCuts) {
  const std::string sixty(60, 'a');
  std::string emoji;
  // Each thumb is two code points, a base and a skin tone, and eight bytes in UTF-8, but one
  // visible character. The 60 thumbs take 480 bytes, so a cut counted in bytes or code points
  // would give another result.
  for (int i = 0; i < 60; ++i) emoji += "👍🏽";
  struct Case {
    std::optional<std::string> label;
    std::optional<std::string> shown;
  };
  // Up to 52 characters pass whole; from 53 on, 49 are kept and an ellipsis added, which makes 50.
  // Trimming comes before the cut, so the space ahead of the emoji uses up none of the 49. A label
  // with a redaction, in upper or lower case, is dropped entirely rather than shown in part.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"  \n", std::nullopt},
      {"  Click OK in Safari\n", "Click OK in Safari"},
      {"Typing REDACTED into Mail", std::nullopt},
      {"[redacted 27]", std::nullopt},
      {std::string(52, 'b'), std::string(52, 'b')},
      {std::string(53, 'b'), std::string(49, 'b') + "…"},
      {sixty, std::string(49, 'a') + "…"},
      {" " + emoji, UnicodeText::prefix(emoji, 49) + "…"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LiveScreenModel::shortAction(c.label), c.shown) << c.label.value_or("(none)");
  }
  // The count is in characters: 49 letters and one ellipsis. In bytes it would be 52, as the
  // ellipsis takes three in UTF-8.
  EXPECT_EQ(UnicodeText::characterCount(*LiveScreenModel::shortAction(sixty)), 50u);
}

TEST(LiveScreenModel, ActingHeadlineComesFromTheLiveSession) {
  Fixture f;
  f.service.statusValue = acting;
  // The ended session comes first and has a usable label, so a model that simply took the first
  // entry would show "Sending mail".
  auto ended = session("Old", "Mail", "Sending mail");
  ended.endedAt = Clock::now();
  f.service.sessionList = {ended, session("Cursor", "Safari", "  Click OK in Safari\n")};
  EXPECT_EQ(f.model.headline(), "Click OK in Safari");
  // A label that must not be shown gives the same headline as no label, the status's own word.
  f.service.sessionList[1].currentActionLabel = "Type REDACTED";
  EXPECT_EQ(f.model.headline(), "Working");
  f.service.sessionList[1].currentActionLabel = std::string(60, 'x');
  EXPECT_EQ(f.model.headline(), std::string(49, 'x') + "…");
  f.service.sessionList = {ended};  // nothing live
  EXPECT_EQ(f.model.headline(), "Working");
}

TEST(LiveScreenModel, DetailNamesTheLiveSessionsClientAndApp) {
  struct Case {
    const char* clientName;
    std::optional<std::string> app;
    std::optional<std::string> detail;
  };
  // The separator appears only when both parts have text, and an empty app name counts as no app.
  // With neither part the line is absent; it does not fall back to the connected clients' names.
  const Case cases[] = {
      {"Cursor", "Safari", "Cursor · Safari"},
      {"Cursor", std::nullopt, "Cursor"},
      {"Cursor", "", "Cursor"},
      {"", "Safari", "Safari"},
      {"", std::nullopt, std::nullopt},  // even with clients connected
  };
  for (const Case& c : cases) {
    Fixture f;
    f.service.statusValue = acting;
    // Two clients are connected in each row, so a detail naming the session shows that the session
    // takes precedence over the client list.
    f.service.clientList = {client("cursor", "Cursor"), client("codex", "Codex")};
    f.service.sessionList = {session(c.clientName, c.app)};
    EXPECT_EQ(f.model.detailLine(), c.detail) << c.clientName << "/" << c.app.value_or("(none)");
  }
}

// The hero's name and clock come from one session: the asking one when it is
// served here, else none (a worker's question names its client, with no
// clock of another session beside it); the acting one; the first open one.
TEST(LiveScreenModel, TheHerosNameAndClockComeFromOneSession) {
  // A fixed time, 20000 days after the epoch, keeps the expected clocks exact and independent of
  // when the test runs.
  const Clock::time_point now = Clock::time_point{} + std::chrono::hours(24 * 20000);
  // The session is taken by value, so the caller's copy stays as it was. Distinct start times make
  // each clock point to one session: 100 seconds ago reads 1:40, 20 reads 0:20 and 5 reads 0:05.
  auto started = [&](kit::SessionSnapshot value, const std::string& id, int secondsAgo) {
    value.client.id = id;
    value.startedAt = now - std::chrono::seconds(secondsAgo);
    return value;
  };
  const auto cursor = started(session("Cursor", "Mail"), "s-cursor", 100);
  const auto codex = started(session("Codex", "Safari"), "s-codex", 20);
  const auto zed = started(session("Zed"), "s-zed", 5);
  // An action label is what marks a session as the acting one here; the others have none.
  auto busy = [](kit::SessionSnapshot value) {
    value.currentActionLabel = "Pressing OK";
    return value;
  };
  // The request's client id "x" matches no session, so a request can be tied to its session only
  // through sessionID.
  auto asking = [](const std::string& name, const std::string& sessionID) {
    kit::ConfirmationRequest request;
    request.client = client("x", name);
    request.sessionID = sessionID;
    return request;
  };
  struct Case {
    const char* name;
    std::vector<kit::SessionSnapshot> sessions;
    std::vector<kit::ConfirmationRequest> pending;
    std::optional<std::string> detail;
    std::optional<std::string> clock;
  };
  // The choice runs from the asking session to the acting one to the first open one. In the third
  // row Cursor acts, but Codex asks and wins with 0:20. In the fifth the name "Codex" matches an
  // open session while the session id does not, so neither that session's app nor its clock may be
  // borrowed.
  const Case cases[] = {
      {"the acting session, though listed second", {cursor, busy(codex), zed}, {}, "Codex · Safari", "0:20"},
      {"the asking session of three", {cursor, codex, zed}, {asking("Zed", "s-zed")}, "Zed", "0:05"},
      {"the asking session, another acting", {busy(cursor), codex, zed}, {asking("Codex", "s-codex")},
       "Codex · Safari", "0:20"},
      {"a worker's question: its client, no clock", {cursor, codex, zed}, {asking("Claude Code", "elsewhere")},
       "Claude Code", std::nullopt},
      {"a worker of a client also served here", {cursor, codex, zed}, {asking("Codex", "elsewhere")}, "Codex",
       std::nullopt},
      {"nothing acts or asks: the first open session", {cursor, codex, zed}, {}, "Cursor · Mail", "1:40"},
  };
  for (const Case& c : cases) {
    Fixture f;
    // A row with a question gets the status that goes with it; the rest use acting, even the last
    // row, where no session has an action label.
    f.service.statusValue = c.pending.empty() ? kit::AgentStatus::acting : confirmationRequired;
    f.service.sessionList = c.sessions;
    f.service.confirmationList = c.pending;
    EXPECT_EQ(f.model.detailLine(), c.detail) << c.name;
    EXPECT_EQ(f.model.elapsedLabel(now), c.clock) << c.name;
    // The way to the question depends only on one being pending, so it is there for the
    // "elsewhere" requests too.
    EXPECT_EQ(f.model.showQuestion().has_value(), !c.pending.empty()) << c.name;  // the way back to its card
  }
}

TEST(LiveScreenModel, ConnectedClientsLeaveOutTheOnDeviceAssistant) {
  struct Case {
    std::vector<kit::MCPClient> clients;
    const char* detail;
    Card card;
  };
  const char* connect = "Connect a client in Clients to control this Mac";
  // The detail line names at most three clients and the card at most two, while the card's number
  // counts them all: four clients give "4" beside "Alpha, Beta". The assistant and the offline
  // Codex are left out of both, so the middle row counts 1. With only the assistant connected, the
  // model behaves as if there were no client.
  const Case cases[] = {
      {{client("apple-intelligence", "Apple Intelligence")},
       connect,
       {"Clients", "0", "None connected", AgentStatusTone::neutral, Destination::clients}},
      {{client("apple-intelligence", "Apple Intelligence"), client("cursor", "Cursor"),
        client("codex", "Codex", false)},
       "Cursor is connected",
       {"Clients", "1", "Cursor", AgentStatusTone::live, Destination::clients}},
      {{client("a", "Alpha"), client("b", "Beta"), client("c", "Gamma"), client("d", "Delta")},
       "Alpha, Beta, Gamma connected",
       {"Clients", "4", "Alpha, Beta", AgentStatusTone::live, Destination::clients}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.service.clientList = c.clients;
    EXPECT_EQ(f.model.detailLine(), c.detail);
    EXPECT_EQ(f.model.infoCards()[1], c.card);
  }
}

TEST(LiveScreenModel, ClockCountsWholeMinutesAndSecondsOfTheLiveSession) {
  // Minutes never roll over into hours: 3725 seconds are 62 times 60 plus 5. Fractions are
  // dropped, not rounded, so 59.99 stays at 0:59 instead of becoming 1:00, and a negative span is
  // held at zero.
  EXPECT_EQ(LiveScreenModel::clock(3725), "62:05");
  EXPECT_EQ(LiveScreenModel::clock(4503.9), "75:03");
  EXPECT_EQ(LiveScreenModel::clock(59.99), "0:59");
  EXPECT_EQ(LiveScreenModel::clock(-12), "0:00");
  EXPECT_EQ(LiveScreenModel::clock(0), "0:00");

  Fixture f;
  // One reading of the time serves for both the start and the label; a second reading could add a
  // second to the expected 62:05.
  const auto now = Clock::now();
  f.service.sessionList = {session("Cursor", std::nullopt, std::nullopt, now - std::chrono::seconds(3725))};
  EXPECT_EQ(f.model.elapsedLabel(now), "62:05");
  // A start 30 seconds ahead, as after the system clock is set back, must read as zero and not as
  // a negative time.
  f.service.sessionList[0].startedAt = now + std::chrono::seconds(30);
  EXPECT_EQ(f.model.elapsedLabel(now), "0:00");
}

TEST(LiveScreenModel, MissingRequiredPermissionsRaiseTheBanner) {
  Fixture f;
  // Only required permissions count, and both denied and notRequested are missing. Screen
  // Recording is denied but optional, so two of the four are reported, in list order.
  f.service.permissionList = {permission("screen", "Screen Recording", false, State::denied),
                              permission("ax", "Accessibility", true, State::denied),
                              permission("speech", "Speech Recognition", true, State::granted),
                              permission("auto", "Automation", true, State::notRequested)};
  EXPECT_EQ(f.model.permissionBanner(), "Accessibility, Automation still needed");
  EXPECT_EQ(f.model.infoCards()[2],
            (Card{"Access", "2 missing", "Accessibility, Automation", AgentStatusTone::warn, Destination::none}));
  // With several missing, settings opens for the first required one, "ax", and not for the
  // optional "screen" that stands before it.
  f.model.openSettings();
  EXPECT_EQ(f.service.calls, (std::vector<std::string>{"settings ax"}));

  // Removing index 1 takes out Accessibility, and pop_back then removes Automation. What remains
  // is the optional denied permission and a granted one, which must clear the banner.
  f.service.permissionList.erase(f.service.permissionList.begin() + 1);
  f.service.permissionList.pop_back();
  EXPECT_EQ(f.model.permissionBanner(), std::nullopt);
  EXPECT_EQ(f.model.infoCards()[2],
            (Card{"Access", "Granted", "Required permissions are on", AgentStatusTone::good, Destination::none}));
  // With nothing missing the call does nothing, so the count stays at the one call recorded above.
  f.model.openSettings();
  EXPECT_EQ(f.service.calls.size(), 1u);
}

TEST(LiveScreenModel, ServiceAndToolsCards) {
  Fixture f;
  // Two of the three tools are enabled, and the card counts those, not the whole list.
  f.service.toolList = {tool("a", true), tool("b", false), tool("c", true)};
  EXPECT_EQ(f.model.infoCards()[3], (Card{"Tools", "2", "Enabled", AgentStatusTone::neutral, Destination::tools}));
  struct Case {
    kit::AgentStatus status;
    const char* url;
    const char* detail;
  };
  // A served address takes the place of "Ready" on the card. The rows share one fixture, so each
  // sets both the status and the address to leave nothing over from the row before.
  for (const Case& c : {Case{ready, "", "Ready"}, Case{offline, "", "Not running"},
                        Case{emergencyStopped, "", "Stopped"}, Case{ready, "http://127.0.0.1:8000/mcp",
                                                                   "http://127.0.0.1:8000/mcp"}}) {
    f.service.statusValue = c.status;
    f.service.httpURL = c.url;
    EXPECT_EQ(f.model.infoCards()[0].detail, c.detail);
    EXPECT_EQ(f.model.infoCards()[0].action, Destination::none);
  }
}

TEST(LiveScreenModel, RecentShowsTheFirstSixEntriesWithBadResultsMarked) {
  Fixture f;
  using Result = kit::ActivityEntry::Result;
  // Failed and blocked are bad results, allowed and done are not. The failure at index 6 lies just
  // past the six rows shown.
  const Result results[] = {Result::failed, Result::allowed, Result::blocked, Result::done, Result::done,
                            Result::done,   Result::failed,  Result::done,    Result::done, Result::done};
  // Numbered summaries show which entries were kept and in what order: the model takes the front
  // of the list, calls 0 to 5, without sorting or reversing it.
  for (int i = 0; i < 10; ++i) {
    kit::ActivityEntry entry;
    entry.summary = "call " + std::to_string(i);
    entry.client = "Cursor";
    // Only the first entry has another kind, so its symbol must come from the entry itself.
    entry.kind = i == 0 ? kit::ActivityKind::shellCommand : kit::ActivityKind::semanticAction;
    entry.result = results[i];
    f.service.activityList.push_back(entry);
  }
  const auto rows = f.model.recentRows();
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].summary, "call 0");
  EXPECT_EQ(rows[5].summary, "call 5");
  EXPECT_EQ(rows[0].symbol, kit::symbolName(kit::ActivityKind::shellCommand));
  EXPECT_EQ(rows[0].client, "Cursor");
  EXPECT_TRUE(rows[0].bad);
  EXPECT_FALSE(rows[1].bad);
  EXPECT_TRUE(rows[2].bad);
  f.service.activityList.clear();
  EXPECT_TRUE(f.model.recentRows().empty());
}

TEST(LiveScreenModel, PreviewWhileActing) {
  MockAgentService service(acting);
  LiveScreenModel model(service);
  EXPECT_EQ(model.headline(), "👆 Pressing “Send”");
  EXPECT_EQ(model.detailLine(), "Claude Desktop · Safari");
  EXPECT_TRUE(model.elapsedLabel(Clock::now()).has_value());
  EXPECT_EQ(model.permissionBanner(), "Accessibility still needed");
  // Collecting the values in card order checks all four cards at once, and an added or missing
  // card fails the comparison too.
  std::vector<std::string> values;
  for (const auto& card : model.infoCards()) values.push_back(card.value);
  EXPECT_EQ(values, (std::vector<std::string>{"Running", "2", "1 missing", "4"}));
  const auto rows = model.recentRows();
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_TRUE(std::ranges::any_of(rows, [](const auto& row) { return row.bad; }));
  // The queue is drained while the service and model, both locals of this test, still exist.
  MainQueue::drain();
}

}  // namespace
}  // namespace nurlo::ui
