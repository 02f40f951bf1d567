// The operations on MCP clients: marked at once, run in the background,
// reported from one main-queue task, then watched for a few seconds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app/live_agent_service/live_agent_service_harness.h"

namespace nurlo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Alert = AlertPresenter::Alert;
using kit::MCPClient;

// The interval of the watch that follows an operation; the tests find that watch among the timers
// by this value.
constexpr auto kOne = LiveAgentService::kWatchInterval;
constexpr const char* kFixing = "Fixing clients and starting them\u2026";

class ClientOperationsTest : public LiveAgentServiceTest {
 protected:
  // Asks the service for its rows on each call, so a test calls it again after an operation
  // instead of keeping an old row. An unknown id marks the test failed and returns an empty
  // client, which lets the remaining checks run.
  MCPClient row(const std::string& id) const {
    for (const MCPClient& client : service->clients()) {
      if (client.id == id) return client;
    }
    ADD_FAILURE() << "no row " << id;
    return {};
  }
};

// The held queue keeps the first reload unfinished until finishBackgroundWork, which is what lets
// the second call meet one that is still running.
TEST_F(ClientOperationsTest, AReloadRunsOnceAndEndsWithTheBridgesSummary) {
  start();
  EXPECT_EQ(service->reloadMCPClients(), kFixing);
  EXPECT_EQ(service->lastReloadMessage(), kFixing);
  EXPECT_EQ(takeNotices(), 1);
  EXPECT_EQ(service->reloadMCPClients(), kFixing) << "a reload while one runs starts nothing";
  EXPECT_EQ(background->jobs.size(), 1u);

  finishBackgroundWork();
  // Repair comes before bringing clients up. The bridge records into a list of its own, so these
  // two checks do not fix its place relative to the setup's calls.
  EXPECT_THAT(clientSetup->calls, ElementsAre("healInstalledClients", "bringUpInstalledClients"));
  EXPECT_THAT(bridge->calls, ElementsAre("reloadMCPClients"));
  // Nobody to signal, while the assistant on this Mac shows connected on the
  // Clients tab: the summary does not deny it.
  ASSERT_TRUE(std::holds_alternative<MCPClient::Connected>(row("apple-intelligence").state));
  // The fake's default summary opens with "No MCP clients are connected." The service has to
  // replace that sentence and keep the rest, since the assistant's row is connected.
  EXPECT_EQ(service->lastReloadMessage(),
            "No Nurlo worker needed a restart; the clients connected now stay connected. The next time Cursor or "
            "another client starts Nurlo, it will use the current build and settings.");
  EXPECT_EQ(timers->running(kOne), 1u);
  EXPECT_EQ(service->reloadMCPClients(), kFixing) << "the next reload may run";
  EXPECT_EQ(background->jobs.size(), 1u);
}

TEST_F(ClientOperationsTest, AReloadThatBroughtClientsUpSaysItWaitsForThem) {
  bridge->state.activeClientNames = {"cursor"};
  // The empty second line must leave no trace: the expected message runs straight from the repair
  // line to the first brought-up client.
  clientSetup->heal.lines = {"Cursor: configuration repaired.", ""};
  clientSetup->broughtUp = {"Cursor will reconnect on its own.", "Opened Claude."};
  start();
  service->reloadMCPClients();
  finishBackgroundWork();
  // Repair lines first, then the brought-up clients, then the closing sentence, joined by line
  // breaks. Here that sentence stands in for the bridge's summary, which would say nobody is
  // connected.
  EXPECT_EQ(service->lastReloadMessage(),
            "Cursor: configuration repaired.\nCursor will reconnect on its own.\nOpened Claude.\nWaiting for those "
            "apps to spawn an Nurlo worker.");
  // Those connected before the workers were signalled are told they will
  // reconnect rather than nudged.
  EXPECT_EQ(clientSetup->bringUpConnected, (std::set<std::string>{"apple-intelligence", "cursor"}));

  // Once the bridge reports a worker it signalled, its own summary closes the message and the
  // waiting sentence goes.
  bridge->reloadSummary = "Asked Cursor to reconnect (1 worker).";
  service->reloadMCPClients();
  finishBackgroundWork();
  EXPECT_EQ(service->lastReloadMessage(),
            "Cursor: configuration repaired.\nCursor will reconnect on its own.\nOpened Claude.\nAsked Cursor to "
            "reconnect (1 worker).");
}

TEST_F(ClientOperationsTest, ARepairErrorReplacesTheFeedbackOfEveryStdioClient) {
  clientSetup->configureOutcomes = {{"codex", std::unexpected(ConfigError{"codex is not installed"})},
                                    {"chatgpt", std::unexpected(ConfigError{"no"})}};
  start();
  // Leaves an old error on two rows, so the reload below can show which of them it clears.
  service->configureClient("codex");
  service->configureClient("chatgpt");
  finishBackgroundWork();
  EXPECT_EQ(row("codex").detail, "Error: codex is not installed");

  // Only cursor fails its repair. codex is absent from the errors, which counts as repaired.
  clientSetup->heal.errors = {{"cursor", "Error: could not write ~/.cursor/mcp.json"}};
  service->reloadMCPClients();
  finishBackgroundWork();
  EXPECT_EQ(row("cursor").state, MCPClient::State{MCPClient::Error{"Error: could not write ~/.cursor/mcp.json"}});
  EXPECT_EQ(row("codex").detail, "") << "a stdio client repaired without error loses its old error";
  EXPECT_EQ(row("codex").state, MCPClient::State{MCPClient::ConfiguredOffline{}});
  EXPECT_EQ(row("chatgpt").detail, "Error: no") << "a reload does not repair ChatGPT";
}

TEST_F(ClientOperationsTest, ConfiguringTwiceAtOnceRunsOnceAndShowsOneAlert) {
  bridge->state.activeClientNames = {"cursor"};
  start();
  service->configureClient("cursor");
  service->configureClient("cursor");
  // Set by the call itself, as the job is still held at this point.
  EXPECT_EQ(row("cursor").detail, "Configuring\u2026");
  EXPECT_EQ(background->jobs.size(), 1u);
  finishBackgroundWork();
  // One call for two requests, and the flag comes from activeClientNames, where cursor is listed.
  EXPECT_THAT(clientSetup->calls, ElementsAre("configure cursor connected"));
  EXPECT_THAT(alerts->alerts,
              ElementsAre(Alert{Alert::Style::informational, "Connection ready", "cursor: Configured cursor.", "OK"}));
  EXPECT_EQ(row("cursor").detail, "");
  EXPECT_EQ(timers->running(kOne), 1u);
  // The banner shows this latest outcome, not an older operation's.
  EXPECT_EQ(service->lastReloadMessage(), "cursor: Configured cursor.");

  service->configureClient("cursor");
  EXPECT_EQ(background->jobs.size(), 1u) << "done, it may run again";
}

TEST_F(ClientOperationsTest, AFailedConfigurationWarnsAndLeavesItsError) {
  clientSetup->configureOutcomes = {{"claude-code", std::unexpected(ConfigError{"claude exited with status 1"})}};
  start();
  service->configureClient("claude-code");
  finishBackgroundWork();
  EXPECT_THAT(alerts->alerts, ElementsAre(Alert{Alert::Style::warning, "Could not configure connection",
                                                "claude-code: claude exited with status 1", "OK"}));
  EXPECT_EQ(row("claude-code").state, MCPClient::State{MCPClient::Error{"Error: claude exited with status 1"}});
  EXPECT_EQ(service->lastReloadMessage(), "claude-code: claude exited with status 1");
  // Nothing was configured, so there is no reconnection to wait for and no watch starts.
  EXPECT_EQ(timers->running(kOne), 0u);

  // A later success clears it.
  clientSetup->configureOutcomes.clear();
  // With its outcome gone the fake falls back to success, and the row has to lose the error kept
  // from the first attempt.
  service->configureClient("claude-code");
  finishBackgroundWork();
  EXPECT_EQ(row("claude-code").detail, "");
}

// The alert keeps its fixed headline; its text says whose configuration it
// speaks of, as the banner does.
TEST_F(ClientOperationsTest, TheAlertAfterConfiguringNamesTheClient) {
  const struct {
    const char* name;
    std::expected<std::string, ConfigError> outcome;
    Alert alert;
  } cases[] = {
      {"success", "config updated. MCP worker will reconnect.",
       {Alert::Style::informational, "Connection ready", "Cursor: config updated. MCP worker will reconnect.", "OK"}},
      {"failure", std::unexpected(ConfigError{"could not write ~/.cursor/mcp.json"}),
       {Alert::Style::warning, "Could not configure connection", "Cursor: could not write ~/.cursor/mcp.json", "OK"}},
  };
  // The fake otherwise uses the id as the name, and then "cursor: " could not be told from a text
  // built on the id.
  clientSetup->names = {{"cursor", "Cursor"}};
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Alerts pile up in the presenter, and the size check below expects this case's alone.
    alerts->alerts.clear();
    clientSetup->configureOutcomes = {{"cursor", c.outcome}};
    service->configureClient("cursor");
    finishBackgroundWork();
    ASSERT_EQ(alerts->alerts.size(), 1u);
    const Alert& shown = alerts->alerts.front();
    // Title and text are compared on their own before the whole alert, so a failure shows which
    // part differs.
    EXPECT_EQ(shown.title, c.alert.title);
    EXPECT_EQ(shown.message, c.alert.message);
    EXPECT_EQ(shown, c.alert) << "style and button";
    EXPECT_EQ(service->lastReloadMessage(), c.alert.message) << "the banner says the same";
  }
}

TEST_F(ClientOperationsTest, ChatGPTsRefusalIsShownUnderItsOwnNameWithoutAWatch) {
  const std::string refusal =
      "ChatGPT requires a remote MCP endpoint (or Secure MCP Tunnel); local STDIO is not supported.";
  // The refusal arrives as a successful outcome, not as an error. It still must not be announced
  // as "Connection ready", nor get the "name: " prefix other clients have.
  clientSetup->configureOutcomes = {{"chatgpt", refusal}};
  start();
  service->configureClient("chatgpt");
  finishBackgroundWork();
  EXPECT_THAT(alerts->alerts, ElementsAre(Alert{Alert::Style::informational, "ChatGPT", refusal, "OK"}));
  EXPECT_EQ(timers->startedWith(kOne), 0u);
}

// Four operations on the row may open one URL between them. The checks after it rule out alerts,
// background jobs, bridge commands, a refresh and a banner.
TEST_F(ClientOperationsTest, TheAssistantsRowOnlyOpensItsSettings) {
  start();
  // Taken after start, so that snapshots read while starting do not count.
  const int before = bridge->snapshots;
  service->configureClient("apple-intelligence");
  service->restartClient("apple-intelligence");
  service->revealClientConfig("apple-intelligence");
  service->openClientConfig("apple-intelligence");
  EXPECT_THAT(desktop->openedURLs(), ElementsAre("x-apple.systempreferences:com.apple.Siri-Settings.extension"));
  EXPECT_THAT(alerts->alerts, IsEmpty());
  EXPECT_TRUE(background->jobs.empty());
  EXPECT_THAT(bridge->calls, IsEmpty());
  EXPECT_EQ(bridge->snapshots, before);
  EXPECT_EQ(service->lastReloadMessage(), std::nullopt);
}

TEST_F(ClientOperationsTest, ARestartShowsItsIdUntilItsTextArrives) {
  bridge->state.activeClientNames = {"cursor"};
  start();
  service->restartClient("cursor");
  // The id appears only while the restart runs; the final text is shown as the setup returned it,
  // without a name before it.
  EXPECT_EQ(service->lastReloadMessage(), "Restarting cursor\u2026");
  finishBackgroundWork();
  EXPECT_THAT(clientSetup->calls, ElementsAre("restart cursor connected"));
  EXPECT_EQ(service->lastReloadMessage(), "Restarted.");
  EXPECT_EQ(timers->running(kOne), 1u);
}

TEST_F(ClientOperationsTest, TheOllamaBridgeAndItsModels) {
  start();
  service->runOllamaBridge("");
  EXPECT_EQ(service->lastReloadMessage(), "Starting Ollama\u2026");
  finishBackgroundWork();
  // Under the row's name, as every other row's outcome.
  EXPECT_EQ(service->lastReloadMessage(), "Ollama: Ollama bridge started.");
  EXPECT_EQ(timers->running(kOne), 1u);

  // Taken once the launch is finished, so only the two listings lie between this count and its
  // check.
  const int before = bridge->snapshots;
  service->refreshOllamaModels();
  finishBackgroundWork();
  EXPECT_THAT(service->ollamaModels(), IsEmpty()) << "no Ollama, no models";
  clientSetup->models = {"llama3.2:3b", "qwen3:8b"};
  service->refreshOllamaModels();
  finishBackgroundWork();
  EXPECT_THAT(service->ollamaModels(), ElementsAre("llama3.2:3b", "qwen3:8b"));
  EXPECT_EQ(bridge->snapshots, before) << "listing the models does not refresh";
  EXPECT_THAT(clientSetup->calls,
              ElementsAre("launchOllamaBridge []", "listOllamaModels", "listOllamaModels"));
}

// ollmcp may take as long as it likes to take nurlo: a start said nothing
// meanwhile, and a second one asked it again beside the first. The row says
// what the start does until it is done, and nothing else starts meanwhile.
TEST_F(ClientOperationsTest, TheOllamaBridgeStartsOnceAtATimeAndItsRowSaysWhatItDoes) {
  // The fake's default ids have no ollama, and row() would fail without it.
  clientSetup->ids.push_back("ollama");
  clientSetup->configFiles = {{"ollama", folder.file("ollama.mcp.json")}};
  start();
  // The order of the passes matters: the file is missing in the first, is written in the second,
  // and stays from then on.
  for (const bool setUp : {false, true}) {
    SCOPED_TRACE(setUp ? "ollmcp has nurlo" : "ollmcp is asked first");
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // bridge is started.
    if (setUp) std::ofstream(folder.file("ollama.mcp.json")) << "{}";
    clientSetup->calls.clear();
    service->runOllamaBridge("llama3.2:3b");
    // The text depends on whether the configuration file exists: without it ollmcp still has to be
    // asked, with it the start goes ahead.
    EXPECT_EQ(row("ollama").detail, setUp ? "Starting Ollama\u2026" : "Asking ollmcp to add nurlo\u2026");
    // Three ways to start the same client again, by launching, configuring and restarting. Each
    // has to be turned away while the first job is held, which leaves one job and one recorded
    // launch.
    service->runOllamaBridge("llama3.2:3b");
    service->configureClient("ollama");
    service->restartClient("ollama");
    EXPECT_EQ(background->jobs.size(), 1u) << "started again beside the first";
    finishBackgroundWork();
    EXPECT_THAT(clientSetup->calls, ElementsAre("launchOllamaBridge [llama3.2:3b]"));
    EXPECT_EQ(row("ollama").detail, "");
    EXPECT_EQ(service->lastReloadMessage(), "Ollama: Ollama bridge started.");
  }
  service->runOllamaBridge("");
  EXPECT_EQ(background->jobs.size(), 1u) << "done, it may start again";
  finishBackgroundWork();
  // A restart is one such start too.
  service->restartClient("ollama");
  // Now the restart comes first and has to block the launch, the reverse of the loop above; the
  // single job below is the restart's.
  service->runOllamaBridge("");
  service->restartClient("ollama");
  EXPECT_EQ(background->jobs.size(), 1u);
}

// Shown on the user's own desktop, not on the simulated one the tools act
// on: a revealed file by the folder that holds it, an opened file itself, a
// client without a file by the config folder; where nothing can show it,
// an alert names it.
TEST_F(ClientOperationsTest, ConfigurationFilesAreRevealedOrOpened) {
  // The space in the name checks that the path reaches the opener in one piece.
  const std::string claude = folder.file("My Claude.json");
  // chatgpt has no entry, so revealing it falls back to the folder of the bridge's config file:
  // /home/test/.nurlo/config.json gives /home/test/.nurlo.
  clientSetup->configFiles = {{"cursor", "/home/u/.cursor/mcp.json"}, {"claude-desktop", claude}};
  start();
  service->revealClientConfig("cursor");
  service->openClientConfig("claude-desktop");
  service->revealClientConfig("chatgpt");
  EXPECT_TRUE(openedOnDesktop.empty()) << "off the main thread";
  finishBackgroundWork();
  // In the order asked. Revealing cursor turns /home/u/.cursor/mcp.json into its folder, while
  // opening claude-desktop passes the file itself.
  EXPECT_THAT(openedOnDesktop, ElementsAre("/home/u/.cursor", claude, "/home/test/.nurlo"));
  EXPECT_THAT(desktop->revealedPaths(), IsEmpty());
  EXPECT_THAT(desktop->openedURLs(), IsEmpty());
  EXPECT_THAT(alerts->alerts, IsEmpty());

  // From here the opener reports failure, and the alert must give the path on its first line so
  // the user can find the file by hand.
  desktopOpens = false;
  service->openClientConfig("claude-desktop");
  finishBackgroundWork();
  ASSERT_EQ(alerts->alerts.size(), 1u);
  EXPECT_EQ(alerts->alerts[0].title, "Config file");
  EXPECT_TRUE(alerts->alerts[0].message.starts_with(claude + "\n")) << alerts->alerts[0].message;
  // Answered directly by the setup, with no background job to finish first.
  EXPECT_EQ(service->clientConfigText("codex"), "text of codex");
}

TEST_F(ClientOperationsTest, WorkThatEndsAfterTheServiceIsGoneReportsNothing) {
  start();
  service->configureClient("cursor");
  service->reloadMCPClients();
  // Both jobs are still held, so they run after the service is destroyed. Whatever they report
  // back has to notice that and neither touch the service, show an alert nor start a watch.
  service.reset();
  finishBackgroundWork();
  EXPECT_THAT(alerts->alerts, IsEmpty());
  EXPECT_EQ(timers->startedWith(kOne), 0u);
}

}  // namespace
}  // namespace nurlo::testing
