// The Clients tab's ranking, labels, actions, banner, copy and model choice,
// over a scripted service and over the preview service.
#include "ui/screens/clients_screen_model.h"

#include <gtest/gtest.h>

#include "testing/manual_animation_clock.h"
#include "ui/mock/mock_agent_service.h"
#include "ui/recording_clipboard.h"
#include "ui/scripted_agent_service.h"

namespace nurlo::ui {
namespace {

using Clock = std::chrono::system_clock;
using Strings = std::vector<std::string>;
using kit::MCPClient;

// A fixed present, handed to the fixture's model as its clock, so ages such as "1h ago" come out
// the same on every run.
const Clock::time_point kNow = Clock::time_point(std::chrono::seconds(1'900'000'000));

MCPClient on(std::string id, std::string name = "", std::string detail = "") {
  return {std::move(id), std::move(name), std::move(detail), MCPClient::Connected{}};
}
// Takes the detail before the name, unlike on(), because most offline cases vary the detail;
// swapped arguments would still compile.
MCPClient offline(std::string id, std::string detail = "", std::string name = "") {
  return {std::move(id), std::move(name), std::move(detail), MCPClient::ConfiguredOffline{}};
}
MCPClient unset(std::string id, std::string detail = "") {
  return {std::move(id), "", std::move(detail), MCPClient::NotConfigured{}};
}
// A connected client whose fifth field is false, where the other helpers leave the default. The
// tests below expect no button and no menu for it, although other connected clients have both.
MCPClient reported(std::string name) {
  return {name, name, "Connected now", MCPClient::Connected{}, false};
}
// The message travels inside the error state and the detail beside it; the status line shows the
// message, as the "Wrong binary path" case checks.
MCPClient failed(std::string id, std::string message, std::string detail = "") {
  return {std::move(id), "", std::move(detail), MCPClient::Error{std::move(message)}};
}

// The age counts back from kNow, so a negative one puts the use in the future.
kit::ActivityEntry usedBy(std::string client, std::chrono::seconds ago) {
  kit::ActivityEntry entry;
  entry.client = std::move(client);
  entry.at = kNow - ago;
  return entry;
}

Strings ids(const std::vector<MCPClient>& clients) {
  Strings result;
  for (const auto& client : clients) result.push_back(client.id);
  return result;
}

// The model works on the three members above it, so it is declared last: it is built after them
// and destroyed before them, while the clock that holds its pending resets still exists.
struct Fixture {
  ScriptedAgentService service;
  RecordingClipboard clipboard;
  testing::ManualAnimationClock clock;
  ClientsScreenModel model{service, clipboard, clock, [] { return kNow; }};
};

TEST(ClientsScreenModel, SummaryLineCountsOnAndOff) {
  struct Case {
    std::vector<MCPClient> clients;
    const char* summary;
  };
  // The words depend on which groups are empty. With both filled it counts on and off, with only
  // connected clients it says "connected", and with none connected each other row is "ready to set
  // up", a failed one included: a failed and b unset make 2.
  const Case cases[] = {
      {{}, "Nothing to connect yet"},
      {{on("a"), offline("b"), unset("c")}, "1 on \u00b7 2 off"},
      {{on("a")}, "1 connected"},
      {{on("a"), on("b"), on("c")}, "3 connected"},
      {{failed("a", "x"), unset("b")}, "None connected \u00b7 2 ready to set up"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.service.clientList = c.clients;
    EXPECT_EQ(f.model.summaryLine(), c.summary);
    EXPECT_EQ(f.model.showsNoClients(), c.clients.empty());
  }
  Fixture f;
  f.service.clientList = {on("a"), on("b")};
  EXPECT_TRUE(f.model.offline().empty()) << "only connected clients: no Off section";
}

TEST(ClientsScreenModel, RankingPutsConnectedFirstThenTheLatestUse) {
  Fixture f;
  // Being connected outranks recent use: off-new was used 30 seconds ago and still follows
  // on-never, which never was. Within a group the latest use comes first and unused clients last,
  // in the order of the list, as on-never and on-never-2 show.
  f.service.clientList = {offline("off-old"), on("on-never"), offline("off-new", "", "Off New"), on("on-hour"),
                          on("on-minute"), on("on-never-2")};
  // "OFF NEW" finds its client by name in another case, while the other two entries match by id.
  f.service.activityList = {usedBy("OFF NEW", std::chrono::seconds(30)), usedBy("on-hour", std::chrono::hours(1)),
                            usedBy("off-old", std::chrono::hours(5))};
  kit::SessionSnapshot session;
  // The session's client has the same id under another name, and the id alone is enough to count
  // as a use a minute ago.
  session.client = on("on-minute", "Other name");
  session.startedAt = kNow - std::chrono::minutes(1);
  f.service.sessionList = {session};
  EXPECT_EQ(ids(f.model.ranked()), (Strings{"on-minute", "on-hour", "on-never", "on-never-2", "off-new", "off-old"}));
  EXPECT_EQ(ids(f.model.online()), (Strings{"on-minute", "on-hour", "on-never", "on-never-2"}));
  EXPECT_EQ(ids(f.model.offline()), (Strings{"off-new", "off-old"}));
}

TEST(ClientsScreenModel, LastUseTakesTheLaterOfActivityAndSessions) {
  Fixture f;
  const MCPClient cursor = on("cursor", "Cursor");
  // Someone's entry is the newest of all and must be ignored. Of Cursor's own, the activity is 3
  // hours old and the session 2, so the session wins, though it matches by name only.
  f.service.activityList = {usedBy("cursor", std::chrono::hours(3)), usedBy("Someone", std::chrono::seconds(1))};
  kit::SessionSnapshot session;
  session.client = on("other-id", "CURSOR");
  session.startedAt = kNow - std::chrono::hours(2);
  f.service.sessionList = {session};
  EXPECT_EQ(f.model.lastUsed(cursor), kNow - std::chrono::hours(2));
  EXPECT_EQ(f.model.lastUsed(on("nobody")), std::nullopt);
  EXPECT_TRUE(ClientsScreenModel::matches(cursor, "cUrSoR"));
  // The whole name or id has to match; sharing a beginning is not enough.
  EXPECT_FALSE(ClientsScreenModel::matches(cursor, "cursor2"));
}

TEST(ClientsScreenModel, ConnectedStatusLineTellsTheLastUse) {
  struct Case {
    std::optional<std::chrono::seconds> ago;
    const char* line;
  };
  using std::chrono::seconds;
  // Ages are rounded down to the largest unit that fits: 90 minutes give 1h, 3000 minutes are 50
  // hours and give 2d, and one second short of a day is still 23h. A use 600 seconds in the future
  // reads as just now rather than as a negative age.
  const Case cases[] = {
      {seconds(90 * 60), "Last used 1h ago"},  {seconds(3000 * 60), "Last used 2d ago"},
      {seconds(30), "Active just now"},        {std::nullopt, "Connected now"},
      {seconds(59 * 60 + 59), "Last used 59m ago"}, {seconds(-600), "Active just now"},
      {seconds(1440 * 60 - 1), "Last used 23h ago"},
  };
  for (const auto& c : cases) {
    Fixture f;
    if (c.ago) f.service.activityList = {usedBy("codex", *c.ago)};
    EXPECT_EQ(f.model.statusLine(on("codex", "Codex")), c.line);
  }
}

TEST(ClientsScreenModel, StatusLineToneAndBadgePerClient) {
  struct Case {
    MCPClient client;
    const char* line;
    ClientsScreenModel::Tone tone;
    const char* badge;
  };
  using T = ClientsScreenModel::Tone;
  // A detail telling of a setup in progress outranks the state, so the first three rows read alike
  // whether connected, unset or failed. Otherwise an offline client's detail is shown when it is a
  // sentence, but a path such as "~/.cursor/mcp.json" gives way to the stock line. An unset client
  // gets the hint about its button whatever path it carries.
  const Case cases[] = {
      {on("cursor", "", "Configuring\u2026"), "Writing config and starting\u2026", T::warn, "Setting up"},
      {unset("cursor", "Configuring\u2026"), "Writing config and starting\u2026", T::warn, "Setting up"},
      {failed("cursor", "boom", "Configuring\u2026"), "Writing config and starting\u2026", T::warn, "Setting up"},
      // Ollama's Connect, while ollmcp is asked and while the bridge starts.
      {offline("ollama", "Asking ollmcp to add nurlo\u2026"), "Asking ollmcp to add nurlo\u2026", T::warn,
       "Setting up"},
      {offline("ollama", "Starting Ollama\u2026"), "Starting Ollama\u2026", T::warn, "Setting up"},
      {offline("cursor", "~/.cursor/mcp.json"), "Installed, waiting to connect", T::warn, "Offline"},
      {offline("codex", "~/.codex/config.toml"), "Installed, waiting to connect", T::warn, "Offline"},
      {offline("x", "/usr/local/bin/x"), "Installed, waiting to connect", T::warn, "Offline"},
      {offline("x", "Quit the app to finish."), "Quit the app to finish.", T::warn, "Offline"},
      {offline("x", "Error: could not write"), "Error: could not write", T::warn, "Offline"},
      {unset("codex", "~/.codex/config.toml"), "Tap Connect to set it up", T::tertiary, "Not set up"},
      // The words name the row's own button.
      {unset("manual"), "Tap Create snippet to set it up", T::tertiary, "Not set up"},
      // ChatGPT's sets nothing up: it tells what ChatGPT needs.
      {unset("chatgpt"), "Tap How to connect to read what ChatGPT needs", T::tertiary, "Not set up"},
      {failed("generic", "Connection error", "Wrong binary path"), "Connection error", T::bad, "Needs attention"},
  };
  for (const auto& c : cases) {
    Fixture f;
    EXPECT_EQ(f.model.statusLine(c.client), c.line) << c.client.detail;
    // Tone and badge are static and come from the client alone; only the line needs the model,
    // which knows the activity and the assistant's status.
    EXPECT_EQ(ClientsScreenModel::statusTone(c.client), c.tone) << c.client.detail;
    EXPECT_EQ(ClientsScreenModel::badgeWord(c.client), c.badge) << c.client.detail;
  }
}

TEST(ClientsScreenModel, AppleIntelligenceRowSaysWhereChatIs) {
  Fixture f;
  EXPECT_EQ(f.model.statusLine(on("apple-intelligence")), "On this Mac. Chat is in the top bar.");
  // Unlike the other clients, the assistant ignores the "Configuring" detail. When it is off, its
  // line is the service's own status if there is one, or this fixed sentence.
  EXPECT_EQ(f.model.statusLine(unset("apple-intelligence", "Configuring\u2026")),
            "Turn on Apple Intelligence in System Settings.");
  f.service.assistantStatus = "Apple Intelligence is still downloading.";
  EXPECT_EQ(f.model.statusLine(unset("apple-intelligence")), "Apple Intelligence is still downloading.");
}

TEST(ClientsScreenModel, PrimaryActionPerIdAndState) {
  struct Case {
    MCPClient client;
    std::optional<std::string> title;
    Strings calls;
  };
  // The id is looked at before the state. ChatGPT has the same button connected or not, Ollama
  // starts its bridge instead of being configured, and manual turns from creating its snippet to
  // showing the file once it is past unset. The remaining ids share Connect, Restart and Fix by
  // state.
  const Case cases[] = {
      {on("apple-intelligence"), std::nullopt, {}},
      {unset("apple-intelligence"), "Turn on", {"configureClient apple-intelligence"}},
      {on("chatgpt"), "How to connect", {"configureClient chatgpt"}},
      {unset("chatgpt"), "How to connect", {"configureClient chatgpt"}},
      {on("ollama"), "Restart", {"restartClient ollama"}},
      {unset("ollama"), "Connect", {"runOllamaBridge [llama3]"}},
      {failed("ollama", "x"), "Connect", {"runOllamaBridge [llama3]"}},
      {on("manual"), std::nullopt, {}},
      {unset("manual"), "Create snippet", {"configureClient manual"}},
      {offline("manual"), "Show file", {"revealClientConfig manual"}},
      {failed("manual", "x"), "Show file", {"revealClientConfig manual"}},
      {on("cursor"), "Restart", {"restartClient cursor"}},
      {offline("cursor"), "Connect", {"configureClient cursor"}},
      {unset("codex"), "Connect", {"configureClient codex"}},
      {failed("generic", "x"), "Fix", {"configureClient generic"}},
      // Known only by the name it reported (a listener's or a worker's client).
      {reported("review-curl"), std::nullopt, {}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.service.models = {"llama3"};
    // Chooses the model that the two Ollama cases expect in their call, so the list must be filled
    // before it. It also records a refresh of the models, which is why the calls are cleared
    // afterwards.
    f.model.appear();
    f.service.calls.clear();
    EXPECT_EQ(ClientsScreenModel::primaryTitle(c.client), c.title) << c.client.id;
    // Prominence follows the state alone: each row that isn't connected is prominent, whatever its
    // title.
    EXPECT_EQ(ClientsScreenModel::primaryIsProminent(c.client), !std::holds_alternative<MCPClient::Connected>(c.client.state));
    // Run for rows without a title too, where it must call nothing.
    f.model.runPrimary(c.client);
    EXPECT_EQ(f.service.calls, c.calls) << c.client.id;
  }
}

TEST(ClientsScreenModel, MoreMenuPerClient) {
  using M = ClientsScreenModel::MenuItem;
  struct Case {
    MCPClient client;
    std::vector<M> items;
  };
  // The config items need something to show, so unset clients have no menu. Restart is added for
  // an offline or failed client; a connected Cursor has it as its main button already and does not
  // repeat it here.
  const Case cases[] = {
      {on("apple-intelligence"), {}},
      {offline("chatgpt"), {}},
      {unset("cursor"), {}},
      {unset("manual"), {}},
      {on("manual"), {M::showConfig, M::editConfig}},
      {on("cursor"), {M::showConfig, M::editConfig}},
      {offline("cursor"), {M::showConfig, M::editConfig, M::restart}},
      {failed("ollama", "x"), {M::showConfig, M::editConfig, M::restart}},
      {reported("review-curl"), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ClientsScreenModel::moreMenu(c.client), c.items) << c.client.id;

  Fixture f;
  const MCPClient cursor = offline("cursor");
  Strings titles;
  // Runs each item as it is listed, so the calls checked below also prove that each one makes a
  // single call for this client.
  for (M item : ClientsScreenModel::moreMenu(cursor)) {
    titles.push_back(ClientsScreenModel::menuTitle(item));
    f.model.runMenuItem(cursor, item);
  }
  EXPECT_EQ(titles, (Strings{"Show config", "Edit config", "Restart"}));
  EXPECT_EQ(f.service.calls,
            (Strings{"revealClientConfig cursor", "openClientConfig cursor", "restartClient cursor"}));
}

TEST(ClientsScreenModel, BannerAndConnectAll) {
  struct Case {
    std::optional<std::string> message;
    std::optional<std::string> banner;
    bool connectAll;
  };
  // The two known beginnings are shortened, and only the "Fixing clients" one turns Connect all
  // off, as that run is still going. Other messages are shown with their blank lines removed. A
  // message of nothing but line breaks would leave nothing over, so it is shown as it came,
  // whereas an empty one gives no banner.
  const Case cases[] = {
      {std::nullopt, std::nullopt, true},
      {"", std::nullopt, true},
      {"Fixing clients and starting them\u2026", "Connecting clients\u2026", false},
      {"Starting Ollama with llama3 in Terminal", "Starting Ollama\u2026", true},
      {"Restarting Cursor\nand Claude", "Restarting Cursor\nand Claude", true},
      {"\n\nCursor: config updated.\n\nClaude Desktop: relaunched.\nWaiting for those apps.",
       "Cursor: config updated.\nClaude Desktop: relaunched.\nWaiting for those apps.", true},
      {"\n\n", "\n\n", true},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.service.reloadMessage = c.message;
    EXPECT_EQ(f.model.banner(), c.banner) << c.message.value_or("none");
    EXPECT_EQ(f.model.connectAllEnabled(), c.connectAll);
  }
  Fixture f;
  f.model.connectAll();
  EXPECT_EQ(f.service.calls, (Strings{"reloadMCPClients"}));
}

// A listener whose endpoint names no path has no address to show: the row
// said nothing and was gone. It says why in the address's place, and offers
// nothing to copy.
TEST(ClientsScreenModel, TheEndpointRowSaysWhyTheListenerServesNoPath) {
  const std::string why = R"(Serving no path: the endpoint "mcp" does not begin with "/". Write "/mcp" as )"
                          R"("server"."endpoint" in /home/u/.nurlo/config.json.)";
  // The row appears when there is either an address or a reason, and only an address can be
  // copied. With neither, it is hidden.
  struct Case {
    std::string url;
    std::string noPath;
    std::string shown;  // none when empty
    bool copies;
  } cases[] = {
      {"", "", "", false},
      {"", why, why, false},
      {"http://127.0.0.1:8765/mcp", "", "http://127.0.0.1:8765/mcp", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    Fixture f;
    f.service.url = c.url;
    f.service.noPath = c.noPath;
    EXPECT_EQ(f.model.showsEndpoint(), !c.shown.empty());
    EXPECT_EQ(f.model.endpoint(), c.shown);
    EXPECT_EQ(f.model.copiesEndpoint(), c.copies);
  }
}

TEST(ClientsScreenModel, CopyReadsCopiedForOnePointFourSecondsFromTheFirstCopy) {
  Fixture f;
  EXPECT_FALSE(f.model.showsEndpoint());
  f.service.url = "http://127.0.0.1:8765/mcp";
  EXPECT_TRUE(f.model.showsEndpoint());
  int changes = 0;
  f.model.onChange = [&] { ++changes; };
  EXPECT_EQ(f.model.copyTitle(), "Copy");
  f.model.copyEndpoint();
  EXPECT_EQ(f.model.copyTitle(), "Copied");
  // The first copy at 0 sets the reset for 1.4. The second, at 1.0, does not move it: at 1.39 the
  // title still reads "Copied" and at 1.41 it is back to "Copy".
  f.clock.advance(1.0);
  f.model.copyEndpoint();
  f.clock.advance(0.39);
  EXPECT_EQ(f.model.copyTitle(), "Copied");
  f.clock.advance(0.02);
  EXPECT_EQ(f.model.copyTitle(), "Copy") << "the first copy's reset is not extended";
  f.clock.advance(1.0);
  EXPECT_EQ(f.model.copyTitle(), "Copy");
  // The second press left the timer alone but still wrote to the clipboard.
  EXPECT_EQ(f.clipboard.texts, (Strings{"http://127.0.0.1:8765/mcp", "http://127.0.0.1:8765/mcp"}));
  // Two copies and one reset make at least three; further notices are allowed.
  EXPECT_GE(changes, 3);
}

TEST(ClientsScreenModel, PendingResetsEndWithTheModel) {
  ScriptedAgentService service;
  RecordingClipboard clipboard;
  // Declared outside the block so that it outlives the model and can be asked what is still
  // pending.
  testing::ManualAnimationClock clock;
  {
    ClientsScreenModel model(service, clipboard, clock);
    model.copyEndpoint();
    EXPECT_EQ(clock.pendingCount(), 1u);
  }
  EXPECT_EQ(clock.pendingCount(), 0u);
  // Goes past the 1.4 seconds, when a reset left behind would run on a model that no longer
  // exists.
  clock.advance(2);
}

TEST(ClientsScreenModel, ModelChoiceFollowsTheModelList) {
  Fixture f;
  // The picker belongs to starting the bridge, so a connected Ollama doesn't show it, nor does
  // another client.
  EXPECT_TRUE(ClientsScreenModel::showsModelPicker(unset("ollama")));
  EXPECT_FALSE(ClientsScreenModel::showsModelPicker(on("ollama")));
  EXPECT_FALSE(ClientsScreenModel::showsModelPicker(unset("cursor")));

  // Fills the list during the refresh itself, so appear finds no models before asking and has "a",
  // the first, chosen once it returns.
  f.service.onCall = [&](const std::string& line) {
    if (line == "refreshOllamaModels") f.service.models = {"a", "b"};
  };
  f.model.appear();
  EXPECT_EQ(f.service.calls, (Strings{"refreshOllamaModels"}));
  EXPECT_EQ(f.model.ollamaModel(), "a");
  f.model.chooseOllamaModel("b");

  struct Step {
    std::vector<std::string> models;
    const char* chosen;
  };
  // A choice holds while the list still has it: "b" survives behind "c". Once it is gone the first
  // entry takes over, giving "d", and an empty list leaves the choice empty until "f" arrives.
  for (const Step& step : {Step{{"c", "b"}, "b"}, Step{{"d", "e"}, "d"}, Step{{}, ""}, Step{{"f"}, "f"}}) {
    f.service.models = step.models;
    // The model isn't subscribed to the service here, so each new list has to be followed by this
    // call.
    f.model.reconcile();
    EXPECT_EQ(f.model.ollamaModel(), step.chosen);
  }
  // Showing the tab again keeps a chosen model.
  f.service.onCall = nullptr;
  f.model.chooseOllamaModel("f");
  f.model.appear();
  EXPECT_EQ(f.model.ollamaModel(), "f");

  Fixture none;
  none.model.appear();
  EXPECT_EQ(none.model.ollamaModel(), "");
  none.model.runPrimary(unset("ollama"));
  EXPECT_EQ(none.service.calls.back(), "runOllamaBridge []") << "the bridge still starts, with no model";
}

TEST(ClientsScreenModel, PreviewServiceShowsTwoOnAndSixOff) {
  // No time function is passed as the fixture does, so the ages depend on the default clock; the
  // test checks counts and order, not the "ago" texts.
  MockAgentService service(kit::AgentStatus::acting);
  RecordingClipboard clipboard;
  testing::ManualAnimationClock clock;
  ClientsScreenModel model(service, clipboard, clock);
  // The assistant's row is listed among them, and counted as no client.
  EXPECT_EQ(model.summaryLine(), "2 on \u00b7 6 off");
  // Claude Code acted last, Claude Desktop's session is older, the assistant
  // was never used.
  EXPECT_EQ(ids(model.online()), (Strings{"claude-code", "claude-desktop", "apple-intelligence"}));
  model.appear();
  EXPECT_EQ(model.ollamaModel(), "llama3.2:3b");
  EXPECT_TRUE(model.showsEndpoint());
}

}  // namespace
}  // namespace nurlo::ui
