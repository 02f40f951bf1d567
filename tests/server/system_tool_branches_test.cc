/*
 * Checks that a long wait ends early, as an ordinary result and not an error, once another thread
 * requests a stop.
 */
#include "server/system_tool_branches.h"

#include <chrono>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>

namespace nurlo {
namespace {

using namespace std::chrono_literals;

TEST(SystemToolBranches, CancellationEndsAWaitAtOnce) {
  std::stop_source cancel;
  std::jthread canceller([&] {
    std::this_thread::sleep_for(50ms);
    cancel.request_stop();
  });
  auto start = std::chrono::steady_clock::now();
  mcp::CallToolResult result = SystemToolBranches::wait(ToolArguments(nlohmann::json{{"seconds", 300}}), cancel.get_token());
  // The wait asks for 300 s and is stopped after about 50 ms, so 60 s passes on a slow machine yet
  // fails an uninterrupted wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
  EXPECT_EQ(result.text(), "Wait interrupted.");
  EXPECT_EQ(result.isError, false);
}

}  // namespace
}  // namespace nurlo
