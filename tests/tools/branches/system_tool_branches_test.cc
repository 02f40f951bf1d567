/*
 * Checks a wait that is cut short and snapshots of a desktop with little to show. The wait runs in
 * real time, with a second thread requesting the stop; the snapshots read a simulated desktop
 * installed for the length of a scope.
 */
#include "tools/branches/system_tool_branches.h"

#include <chrono>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>

#include "platform/simulated/simulated_desktop.h"
#include "platform/simulated/virtual_clock.h"

namespace nurlo {
namespace {

using namespace std::chrono_literals;

TEST(SystemToolBranches, CancellationEndsAWaitAtOnce) {
  std::stop_source cancel;
  // Declared after the stop source it refers to, so it is joined before that source goes away.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(50ms);
    cancel.request_stop();
  });
  auto start = std::chrono::steady_clock::now();
  mcp::CallToolResult result = SystemToolBranches::wait(ToolArguments(nlohmann::json{{"seconds", 300}}), cancel.get_token());
  // The bound lies far below the 300 seconds asked for and far above the 50 ms delay, so a busy
  // machine does not fail the test.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
  EXPECT_EQ(result.text(), "Wait interrupted.");
  EXPECT_EQ(result.isError, true);
}

TEST(SystemToolBranches, SnapshotWithoutAFrontmostApplicationOrAWindow) {
  auto clock = std::make_shared<VirtualClock>();
  const ToolArguments none(std::nullopt);
  {
    // The inner block removes this desktop before the next one is installed.
    ScopedPlatform scope(SimulatedDesktop::fromSceneText(R"({"applications": [{"name": "Idle"}]})", clock).value());
    mcp::CallToolResult result = SystemToolBranches::snapshot(none);
    EXPECT_EQ(result.text(), "No frontmost application found.");
    EXPECT_EQ(result.isError, true);
  }
  ScopedPlatform scope(
      SimulatedDesktop::fromSceneText(R"({"applications": [{"name": "Idle", "frontmost": true}]})", clock).value());
  mcp::CallToolResult result = SystemToolBranches::snapshot(none);
  EXPECT_EQ(result.text(),
            "Focused Window: Idle\nNo interactive elements found (app may not expose Accessibility data; try "
            "Screenshot instead).");
  // A frontmost application without windows is a valid answer, unlike having no frontmost
  // application.
  EXPECT_EQ(result.isError, false);
}

}  // namespace
}  // namespace nurlo
