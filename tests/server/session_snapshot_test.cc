/*
 * Checks that the session text reflects the state at each call: one session is changed step by
 * step, and the whole text is compared after each step.
 */
#include <gtest/gtest.h>

#include "server/mcp_serving.h"
#include "session/session_manager.h"
#include "support/file_io.h"
#include "testing/scoped_home.h"

namespace nurlo {
namespace {

TEST(SessionSnapshot, FollowsTheCurrentSessionAsItChanges) {
  testing::ScopedHome home;
  auto& manager = SessionManager::shared();
  auto session = manager.start("stdio");
  const std::string id = "id=" + session->id + "\n";
  EXPECT_EQ(sessionSnapshotText(), id + "client=stdio\nactions=0\nemergency_stop=false\ntool=idle");

  manager.withSession(session, [](MCPSession& s) { s.clientName = "Example"; });
  manager.beginAction("Click", std::string("Finder"), std::nullopt);
  EXPECT_EQ(sessionSnapshotText(), id + "client=Example\nactions=1\nemergency_stop=false\ntool=Click");

  // Ending the action brings tool back to idle but leaves actions at 1.
  manager.endAction(std::nullopt);
  // An empty file at this path is enough to turn emergency_stop to true.
  ASSERT_TRUE(FileIO::writeAtomically(home.file(".nurlo/runtime/emergency-stop"), ""));
  EXPECT_EQ(sessionSnapshotText(), id + "client=Example\nactions=1\nemergency_stop=true\ntool=idle");
}

}  // namespace
}  // namespace nurlo
