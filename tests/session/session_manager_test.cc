/*
 * Checks which session an id leads to, what an action leaves behind and who holds a grant, all on
 * the process-wide SessionManager. A session from start becomes the current one, while
 * startSeparate leaves the current one in place. Looking up an absent or unknown id gives the
 * current session, so the grant and removal tests make sure that this fallback hands nothing to
 * the wrong session. Tests read a session's fields through snapshot.
 */
#include "session/session_manager.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <regex>

#include "session/runtime_store.h"
#include "support/file_io.h"
#include "support/main_queue.h"
#include "testing/scoped_home.h"

namespace nurlo {
namespace {

TEST(SessionManager, StartedSessionIsCurrentWithAFreshUpperCaseId) {
  auto& manager = SessionManager::shared();
  auto first = manager.start("stdio");
  auto second = manager.start("Example");
  EXPECT_NE(first->id, second->id);
  // The form of a version 4 UUID: the third group opens with 4, the fourth with 8, 9, A or B.
  // regex_match has to match the whole id, so extra characters fail too.
  EXPECT_TRUE(std::regex_match(second->id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
      << second->id;
  EXPECT_EQ(manager.current(), second);
  EXPECT_EQ(manager.session(first->id), first);
  EXPECT_EQ(manager.session(std::string("no-such-session")), second);
  EXPECT_EQ(manager.session(std::nullopt), second);
}

TEST(SessionManager, ActionsCountAndTheApplicationOutlivesTheAction) {
  auto& manager = SessionManager::shared();
  auto session = manager.start("Example");
  manager.beginAction("Click", std::string("Finder"), session->id);
  manager.endAction(session->id);
  // Names no application, so "Finder" from the first action has to stay. The count is 2 while this
  // action still runs, so actions are counted as they begin.
  manager.beginAction("Type", std::nullopt, session->id);

  MCPSession during = manager.snapshot(session);
  EXPECT_EQ(during.actionCount, 2);
  EXPECT_EQ(during.currentTool, "Type");
  EXPECT_EQ(during.currentApp, "Finder");

  manager.endAction(session->id);
  // Changes to the RuntimeStore may still be queued for the main thread, so they are drained
  // before its state is read.
  MainQueue::drain();
  auto state = RuntimeStore::shared().state();
  EXPECT_EQ(state.currentTool, std::nullopt);
  EXPECT_EQ(state.currentApp, "Finder");
  EXPECT_EQ(manager.snapshot(session).currentTool, std::nullopt);
}

// A grant given or asked for as its client's session is removed (an answer
// "for this session" that lands after a DELETE) belongs to no other session:
// the process's own, which no client ends, would carry it for every call
// made without a session of its own.
TEST(SessionManager, AGrantForARemovedSessionReachesNoOtherSession) {
  testing::ScopedHome home;
  auto& manager = SessionManager::shared();
  auto current = manager.current();
  auto gone = manager.startSeparate("gone");
  manager.addGrant("kept", gone->id);
  manager.remove(gone->id);
  // By now session() would turn this id into the current session; addGrant must not follow that
  // fallback, or "late" would land there.
  manager.addGrant("late", gone->id);
  EXPECT_FALSE(manager.hasSessionGrant("late", current->id));
  EXPECT_FALSE(manager.hasSessionGrant("kept", current->id));
  EXPECT_FALSE(manager.hasSessionGrant("late", gone->id));
  // Covers "kept" as well: a grant given before the removal goes with its session.
  EXPECT_TRUE(manager.grantTokens(gone->id).empty());
  // Looks for the two tokens instead of an empty list, because the current session is shared with
  // other tests and may hold grants of its own.
  EXPECT_TRUE(std::ranges::none_of(manager.grantTokens(current->id),
                                   [](const std::string& token) { return token == "late" || token == "kept"; }));
}

TEST(SessionManager, GrantsAreSortedAndFallBackToTheGrantsFile) {
  testing::ScopedHome home;
  // hasGrant reads this file from the scoped home, so home has to live until the last check.
  ASSERT_TRUE(FileIO::writeAtomically(home.file(".nurlo/grants.json"), R"(["persisted:token"])"));
  auto& manager = SessionManager::shared();
  auto session = manager.start("Example");
  manager.addGrant("b", session->id);
  manager.addGrant("a", session->id);

  // Added as "b", "a" and listed sorted. The token from the file is not listed, although hasGrant
  // accepts it below.
  EXPECT_EQ(manager.grantTokens(session->id), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(manager.hasGrant("a", session->id));
  EXPECT_TRUE(manager.hasGrant("persisted:token", session->id));
  EXPECT_FALSE(manager.hasGrant("c", session->id));
  EXPECT_TRUE(manager.grantTokens(manager.start("other")->id).empty());
}

TEST(SessionManager, EndAllMarksEverySessionEndedAndKeepsTheCurrentOne) {
  auto& manager = SessionManager::shared();
  auto first = manager.start("a");
  auto second = manager.start("b");
  manager.endAll();
  auto ended = manager.snapshot(first).endedAt;
  // Needed before the comparison: two empty optionals are equal, so the next check would pass even
  // if endAll had marked nothing.
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(manager.snapshot(second).endedAt, ended);
  // An ended session can still be the current one.
  EXPECT_EQ(manager.current(), second);
}

TEST(SessionManager, ASeparateSessionLeavesTheCurrentOneAndCanBeForgotten) {
  auto& manager = SessionManager::shared();
  auto current = manager.start("stdio");
  auto separate = manager.startSeparate("unknown");
  EXPECT_EQ(manager.current(), current);
  EXPECT_EQ(manager.session(separate->id), separate);
  manager.beginAction("Wait", std::nullopt, separate->id);
  EXPECT_EQ(manager.snapshot(separate).actionCount, 1);
  // The action on the separate session must not be counted on the current one.
  EXPECT_EQ(manager.snapshot(current).actionCount, 0);

  manager.remove(separate->id);
  EXPECT_EQ(manager.session(separate->id), current);  // unknown ids mean the current session
  manager.remove(current->id);                        // the current one is never forgotten
  EXPECT_EQ(manager.current(), current);
}

}  // namespace
}  // namespace nurlo
