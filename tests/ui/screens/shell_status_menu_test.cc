/*
 * Tests the text and the rows of the status menu, both computed from an agent service by static
 * functions. Each test puts values into the fields of a recording service and then asks for the
 * title or the whole list of rows. Nothing is kept between two requests, so a changed status shows
 * when the rows are asked for again.
 */
#include "ui/screens/shell_status_menu.h"

#include <gtest/gtest.h>

#include "ui/recording_agent_service.h"

namespace nurlo::ui {
namespace {

using kit::AgentStatus;

// The end time is the clock's epoch, since here it matters only that endedAt holds a value, not
// which one.
kit::SessionSnapshot session(std::string client, std::optional<std::string> action, bool ended) {
  kit::SessionSnapshot s;
  s.client.name = std::move(client);
  s.currentActionLabel = std::move(action);
  if (ended) s.endedAt = std::chrono::system_clock::time_point{};
  return s;
}

TEST(ShellStatusMenu, StatusLine) {
  struct Case {
    AgentStatus status;
    bool serverRunning;
    std::vector<kit::SessionSnapshot> sessions;
    std::string expected;
  };
  // The status decides first: a stop hides a running action, and a ready service ignores its open
  // session. While acting, the first session that has not ended is named, so "Old" is passed over
  // for "Cursor"; without an action label the line says "working". If every session has ended, the
  // line reads as for a ready service.
  const Case cases[] = {
      {AgentStatus::emergencyStopped, true, {session("Cursor", "Clicking", false)}, "Emergency stopped"},
      {AgentStatus::acting, true, {session("Old", "Typing", true), session("Cursor", "Clicking Save", false)},
       "Cursor · Clicking Save"},
      {AgentStatus::acting, false, {session("Codex", std::nullopt, false)}, "Codex · working"},
      {AgentStatus::acting, false, {session("Old", "Typing", true)}, "Ready · waiting for an assistant"},
      {AgentStatus::ready, false, {session("Cursor", "Clicking", false)}, "Ready · waiting for an assistant"},
      {AgentStatus::ready, true, {}, "Ready"},
      {AgentStatus::paused, true, {}, "Paused"},
  };
  for (const auto& c : cases) {
    RecordingAgentService service;
    service.statusValue = c.status;
    service.serverRunning = c.serverRunning;
    service.sessionList = c.sessions;
    EXPECT_EQ(ShellStatusMenu::serviceStatusTitle(service), c.expected);
  }
}

TEST(ShellStatusMenu, RowsFollowTheEmergencyStop) {
  using Action = ShellMenuRow::Action;
  RecordingAgentService service;
  auto rows = ShellStatusMenu::rows(service);
  std::vector<std::string> titles;
  // Separators become "-", so one comparison checks the titles, their order and the places of the
  // lines between them. The indexes used below count separators too.
  for (const auto& row : rows) titles.push_back(row.separator ? "-" : row.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Ready", "-", "Open Nurlo", "Settings…", "Reload assistants", "-",
                                              "Emergency Stop", "-", "Exit"}));
  EXPECT_FALSE(rows[0].enabled);
  EXPECT_EQ(rows[0].accessibilityDescription, "Ready");
  EXPECT_EQ(rows[2].key, "d");
  EXPECT_EQ(rows[3].key, ",");
  EXPECT_EQ(rows[3].action, Action::openSettings);
  EXPECT_EQ(rows[6].key, "");
  EXPECT_EQ(rows[6].symbol, "stop.fill");
  EXPECT_EQ(rows[8].action, Action::exitApplication);

  service.statusValue = AgentStatus::emergencyStopped;
  // The earlier rows are a finished list and do not follow the service, so they are built anew.
  rows = ShellStatusMenu::rows(service);
  EXPECT_EQ(rows[0].title, "Emergency stopped");
  EXPECT_EQ(rows[0].accessibilityDescription, "Stopped");
  EXPECT_EQ(rows[6].title, "Reset Emergency Stop");
  EXPECT_EQ(rows[6].symbol, "play.fill");
  EXPECT_EQ(rows[6].action, Action::toggleEmergencyStop);
}

}  // namespace
}  // namespace nurlo::ui
