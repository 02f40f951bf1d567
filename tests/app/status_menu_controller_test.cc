// The standalone status menu's rows and commands.
#include <gtest/gtest.h>

#include "app/status_menu_controller.h"
#include "confirmation/shared_confirmation_mailbox.h"
#include "security/emergency_stop.h"
#include "security/shared_runtime_control.h"
#include "testing/scoped_home.h"

namespace nurlo {
namespace {

using Kind = StatusMenuItem::Kind;

// Separators come out as "---" whatever their title holds, so a whole menu can be compared as one
// list of strings, order included.
std::vector<std::string> titles(const std::vector<StatusMenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.kind == Kind::separator ? "---" : item.title);
  return out;
}

// The first row in menu order wins, and submenus are not searched. The pointer leads into the
// vector passed in, so that vector must outlive it; nullptr means no title begins with the prefix.
const StatusMenuItem* find(const std::vector<StatusMenuItem>& items, std::string_view prefix) {
  for (const auto& item : items)
    if (item.title.starts_with(prefix)) return &item;
  return nullptr;
}

// Fields left out here keep the defaults of StatusMenuFacts, and the idle test relies on them for
// its "stopped", "missing" and "disabled" rows.
StatusMenuFacts idleFacts() {
  StatusMenuFacts facts;
  facts.clientName = "unknown";
  facts.sessionID = "1234ABCD-0000-4000-8000-000000000000";
  facts.actionCount = 3;
  facts.coordinateInputEnabled = true;
  return facts;
}

// The target is 100 characters long so that a title cut to 80 would show. The three flags are what
// decide which answers the menu offers.
ConfirmationRequest request(const std::string& id, bool grantable, bool hold, bool code) {
  ConfirmationRequest r;
  r.id = id;
  r.tool = "move_file";
  r.target = std::string(100, 'x');
  r.grantable = grantable;
  r.requiresHold = hold;
  r.isCode = code;
  return r;
}

TEST(StatusMenuController, AnIdleProcessReadsTopToBottom) {
  const auto rows = StatusMenuController::rows(idleFacts());
  // The comparison is exact: a row added, dropped or moved fails it, and so does losing the space
  // that ends "Current: idle ". The session id appears as its first eight characters and an
  // ellipsis.
  EXPECT_EQ(titles(rows), (std::vector<std::string>{
                              "Nurlo 0.3.0",
                              "Server: stopped · stdio",
                              "Client: unknown",
                              "Session: 1234ABCD…  actions=3",
                              "Current: idle ",
                              "---",
                              "Accessibility: missing — open System Settings",
                              "Screen Recording: missing",
                              "Speech Recognition: see System Settings",
                              "Shell: disabled",
                              "Audio: disabled",
                              "Coordinate input: enabled",
                              "---",
                              "Emergency stop",
                              "Shortcut: Control-Option-Shift-Escape",
                              "---",
                              "Pending confirmations",
                              "None",
                              "---",
                              "Recent audit",
                              "---",
                              "Open System Settings → Privacy",
                              "Open config folder",
                              "Quit Nurlo",
                          }));
  for (const auto& row : rows) {
    // The prefix "Open " is matched at the start and with its capital, so "Accessibility: missing
    // — open System Settings" still counts as an info row.
    const bool isCommand = row.title == "Emergency stop" || row.title.starts_with("Open ") || row.title == "Quit Nurlo";
    if (row.kind == Kind::separator) continue;
    EXPECT_EQ(row.kind, isCommand ? Kind::command : Kind::info) << row.title;
  }
}

TEST(StatusMenuController, LiveStateAndLongTitlesCutTo80Characters) {
  auto facts = idleFacts();
  facts.serverRunning = true;
  facts.httpTransport = true;
  facts.clientName = std::string(90, 'c');
  facts.sessionID = "abc";
  facts.currentTool = "click";
  facts.currentApp = "Safari";
  facts.accessibilityGranted = facts.screenRecordingGranted = facts.shellEnabled = true;
  facts.emergencyStopOn = true;
  const auto rows = StatusMenuController::rows(facts);
  EXPECT_TRUE(find(rows, "Server: running · http"));
  // The label counts towards the limit: "Client: " takes 8 of the 80 characters, leaving 72 of the
  // 90 given.
  EXPECT_EQ(find(rows, "Client: ")->title, "Client: " + std::string(72, 'c'));
  // An id shorter than eight characters is shown whole and still gets the ellipsis.
  EXPECT_TRUE(find(rows, "Session: abc…  actions=3"));
  EXPECT_TRUE(find(rows, "Current: click · Safari"));
  EXPECT_TRUE(find(rows, "Accessibility: granted"));
  EXPECT_TRUE(find(rows, "Screen Recording: granted"));
  EXPECT_TRUE(find(rows, "Shell: enabled"));
  // The idle title is a prefix of this one, so the same search finds the row in either state.
  EXPECT_EQ(find(rows, "Emergency stop")->title, "Emergency stop is ON — click to reset");
}

TEST(StatusMenuController, ARequestOffersOnlyTheAnswersItCanTakeFromAMenu) {
  struct Case {
    const char* name;
    ConfirmationRequest request;
    std::vector<std::string> answers;
    std::vector<StatusMenuAction> actions;
  };
  using A = StatusMenuAction;
  // A request that needs a hold or shows code loses every allowing answer, even when grantable,
  // and gets the card instead; Deny stays in each case. Being grantable adds only "Always allow".
  const Case cases[] = {
      {"plain", request("A", false, false, false), {"Allow once", "Allow this session", "Deny"},
       {A::allowOnce, A::allowSession, A::deny}},
      {"grantable", request("B", true, false, false), {"Allow once", "Allow this session", "Always allow", "Deny"},
       {A::allowOnce, A::allowSession, A::persist, A::deny}},
      {"needs a hold", request("C", true, true, false), {"Review in Nurlo…", "Deny"}, {A::openCard, A::deny}},
      {"shows code", request("D", true, false, true), {"Review in Nurlo…", "Deny"}, {A::openCard, A::deny}},
  };
  for (const auto& c : cases) {
    auto facts = idleFacts();
    facts.pending = {c.request};
    const auto rows = StatusMenuController::rows(facts);
    EXPECT_FALSE(find(rows, "None")) << c.name;
    const auto* item = find(rows, "move_file → ");
    ASSERT_TRUE(item) << c.name;
    EXPECT_EQ(item->kind, Kind::submenu);
    EXPECT_EQ(item->title, "move_file → " + std::string(100, 'x')) << "a request's title is not cut";
    EXPECT_EQ(titles(item->submenu), c.answers) << c.name;
    // Bounded by both sizes, because a wrong number of answers above is reported without ending
    // the test.
    for (size_t i = 0; i < item->submenu.size() && i < c.actions.size(); ++i) {
      EXPECT_EQ(item->submenu[i].action, c.actions[i]) << c.name;
      // Each answer carries the request's id, which is how a chosen row tells which request it
      // answers.
      EXPECT_EQ(item->submenu[i].representedObject, c.request.id) << c.name;
    }
  }
}

TEST(StatusMenuController, ShowsTheEightNewestAuditLinesCut) {
  auto facts = idleFacts();
  // Records are appended oldest first. With the long one added below there are eleven, so the
  // eight shown are that one and tool9 down to tool3.
  for (int i = 0; i < 10; ++i) {
    AuditRecord record;
    record.tool = "tool" + std::to_string(i);
    record.policy = "allow";
    record.result = std::string(50, static_cast<char>('a' + i));
    facts.recentAudit.push_back(record);
  }
  AuditRecord longest;
  longest.tool = std::string(70, 't');
  longest.policy = "confirm";
  longest.result = "done";
  facts.recentAudit.push_back(longest);
  const auto rows = StatusMenuController::rows(facts);
  auto start = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.title == "Recent audit"; });
  ASSERT_NE(start, rows.end());
  std::vector<std::string> lines;
  // The audit block has no count of its own; the separator after it ends the walk.
  for (auto it = start + 1; it->kind != Kind::separator; ++it) lines.push_back(it->title);
  ASSERT_EQ(lines.size(), 8u);
  // 70 for the tool and 9 for " confirm " make 79, so one letter of "done" fits.
  EXPECT_EQ(lines[0], std::string(70, 't') + " confirm d");  // 80 characters
  // The result is cut to 40 of its 50 characters first, which leaves this line at 52, well under
  // the limit for the whole title.
  EXPECT_EQ(lines[1], "tool9 allow " + std::string(40, 'j'));
  EXPECT_EQ(lines[7], "tool3 allow " + std::string(40, 'd'));
}

TEST(StatusMenuController, AnswersGoToTheMailboxOnlyForAWellFormedId) {
  testing::ScopedHome home;
  StatusMenuController controller;
  const std::string id = "0F0E0D0C-0B0A-4908-8706-050403020100";
  controller.choose(std::nullopt, ConfirmationChoice::deny);
  controller.choose(std::string("not-a-uuid"), ConfirmationChoice::deny);
  // This has to come before the valid answer below, which is stored under the same id.
  EXPECT_FALSE(SharedConfirmationMailbox::readAnswer(id));
  // The row holds the id in lower case and the answer is read back in upper case, so the two
  // spellings must reach the same entry.
  controller.perform({.kind = Kind::command,
                      .title = "Deny",
                      .action = StatusMenuAction::deny,
                      .representedObject = "0f0e0d0c-0b0a-4908-8706-050403020100"});
  EXPECT_EQ(SharedConfirmationMailbox::readAnswer(id), ConfirmationChoice::deny);
}

TEST(StatusMenuController, TheStopToggleTripsAndResetsTheSharedStop) {
  testing::ScopedHome home;
  StatusMenuController controller;
  // Each call flips the current state, so the test needs the stop to be off at the start. Both the
  // process's own stop and the shared flag must follow.
  controller.toggleStop();
  EXPECT_TRUE(EmergencyStop::shared().isActive());
  EXPECT_TRUE(SharedRuntimeControl::emergencyStopActive());
  // Besides checking the reset, this leaves the process-wide stop off for tests that run later in
  // the same process.
  controller.toggleStop();
  EXPECT_FALSE(EmergencyStop::shared().isActive());
  EXPECT_FALSE(SharedRuntimeControl::emergencyStopActive());
}

}  // namespace
}  // namespace nurlo
