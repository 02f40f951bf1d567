/*
 * Turns tool calls into calls on system services: running commands, listing a window's elements,
 * fetching pages, sleeping, launching apps, posting notifications and adding desktop spaces.
 * Required texts are checked first, and a missing one returns a failure before the service is
 * called. Durations get a default when omitted and are clamped before use. Shell has an extra
 * step, a verdict on the command that must come before it runs. The branches keep no state of
 * their own between calls.
 */
#include "support/worker_pool.h"
#include "tools/branches/system_tool_branches.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "accessibility/ax_tree_walk.h"
#include "config/server_config.h"
#include "input/desktop_spaces.h"
#include "platform/system_clock.h"
#include "security/emergency_stop.h"
#include "support/number_text.h"
#include "system/app_resolution.h"
#include "system/fetch_routes.h"
#include "system/notification_post.h"
#include "system/page_fetcher.h"
#include "system/process_runner.h"
#include "system/shell_guard.h"
#include "tools/text_result.h"

namespace nurlo::SystemToolBranches {

namespace {

constexpr double kShellDefaultTimeout = 10;
constexpr double kShellShortestTimeout = 1;
constexpr double kShellLongestTimeout = 600;
constexpr double kLongestWait = 300;
constexpr double kFetchDefaultTimeout = 15;
constexpr double kFetchShortestTimeout = 1;
constexpr double kFetchLongestTimeout = 120;
constexpr double kDefaultOpenDelay = 0.9;
constexpr double kLongestOpenDelay = 5;

}  // namespace

mcp::CallToolResult shell(const ToolArguments& arguments, std::stop_token stop) {
  auto command = arguments.text("command");
  if (!command) return TextResult::fail("command is required");
  // An omitted timeout gives 10, while 0 becomes 1 and 1000 becomes 600, so a caller cannot ask
  // for an unlimited run.
  double timeout = std::clamp(arguments.number("timeout").value_or(kShellDefaultTimeout), kShellShortestTimeout,
                              kShellLongestTimeout);
  std::string modeText = arguments.text("mode").value_or("shell");
  auto mode = parseCommandMode(modeText);
  if (!mode) return TextResult::fail("Unknown mode \"" + modeText + "\". Use \"shell\" (default) or \"osascript\".");

  // One reading of the lists, and of the command, serves both the verdict and the plan.
  ServerConfig config = activeConfig();
  ShellLists lists{config.policy.shellAllowlist, config.policy.shellDenylist};
  // The verdict must come before any process starts. A refusal brings its own error result, which
  // is returned as it is.
  auto plan = ShellGuard::judge(*command, *mode, lists, stop);
  if (!plan) return plan.error().result();
  // A direct plan runs the executable and argument list held in the plan, not the command string.
  // Any other plan hands the original command and its mode to runCommand. Both get the same
  // timeout and stop token.
  ProcessOutput run = plan->kind == ShellPlan::Kind::direct
                          ? runProcess(plan->executable, plan->arguments, std::nullopt, timeout, stop)
                          : runCommand(*command, *mode, timeout, stop);
  std::string label = *mode == CommandMode::osascript ? "AppleScript" : "Shell";
  // A command that exited with a failure status (or could not start, or ran
  // out of time) did not do what was asked, whatever it printed.
  return TextResult::of({label + " Response: " + run.output + "\nStatus Code: " + std::to_string(run.status),
                         run.status == 0 ? ToolOutcome::succeeded : ToolOutcome::failed});
}

mcp::CallToolResult snapshot(const ToolArguments&) {
  auto window = snapshotFocusedWindow();
  if (!window) return TextResult::fail("No frontmost application found.");
  const auto& [title, rows] = *window;
  // A window without elements is still a success: the title is reported along with a hint to use
  // Screenshot, and only a missing window is a failure.
  if (rows.empty())
    return TextResult::ok("Focused Window: " + title +
                          "\nNo interactive elements found (app may not expose Accessibility data; try Screenshot "
                          "instead).");
  std::string text = "Focused Window: " + title + "\n";
  // The number printed is the row's position in this one reply, counted from 0.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const AXSnapshotRow& row = rows[i];
    text += fmt::format("\n{}: {}", i, row.role);
    if (!row.title.empty()) text += " \"" + row.title + "\"";
    // Half the extent is added to the origin and the fraction dropped towards zero: origin 10 with
    // extent 25 gives 22.5, printed as 22, and origin -100 with extent 25 gives -87.5, printed as
    // -87.
    auto centre = [](double origin, double extent) {
      return std::to_string(static_cast<int64_t>(std::trunc(origin + extent * 0.5)));
    };
    text += " at (" + centre(row.x, row.w) + ", " + centre(row.y, row.h) + ")";
  }
  return TextResult::ok(text);
}

mcp::CallToolResult fetchUrl(const ToolArguments& arguments, std::stop_token stop) {
  auto url = arguments.text("url");
  if (!url) return TextResult::fail("url is required");
  // An omitted timeout gives 15, 0.2 becomes 1 and 500 becomes 120.
  double timeout = std::clamp(arguments.number("timeout").value_or(kFetchDefaultTimeout), kFetchShortestTimeout,
                              kFetchLongestTimeout);
  return TextResult::of(PageFetcher::fetchURLAsText(*url, timeout, stop, FetchRoutes::fromEnvironment()));
}

mcp::CallToolResult wait(const ToolArguments& arguments, std::stop_token stop) {
  // Omitted seconds count as zero, which skips both the sleep and the emergency stop check below.
  double requested = arguments.number("seconds").value_or(0);
  double bounded = std::clamp(requested, 0.0, kLongestWait);
  // Clamping first keeps this cast in range: 2.5 s becomes 2500000000 ns, and the longest wait,
  // 300 s, becomes 3e11 ns, well within int64_t.
  auto nanoseconds = std::chrono::nanoseconds(static_cast<int64_t>(bounded * 1e9));

  // Real time whatever desktop the tools drive; the sleep steps aside from
  // the threads other calls need, or is refused when too many wait already.
  if (nanoseconds.count() > 0) {
    // The object must live as long as the sleep, so it shares the block with it and is released as
    // soon as the sleep ends, before the result is built.
    WorkerPool::Waiting waiting(WorkerPool::Waiting::Length::mayBeLong);
    SystemClock().sleepFor(nanoseconds, stop);
  }

  // The gateway has just looked at the stop marker; a stop another process
  // tripped can only have come while there was time to wait. A wait acts on
  // nothing, so how long it had waited is nothing a client needs.
  if (stop.stop_requested() || (bounded > 0 && EmergencyStop::shared().isActive()))
    return TextResult::fail("Wait interrupted.");
  // Exact comparison of doubles is sound here, because clamp returns a value within the range
  // unchanged. A request for 1000 gives 300, so the reply names both figures; a request for 5
  // takes the short reply.
  if (bounded != requested) {
    return TextResult::ok("Waited " + NumberText::decimal(bounded) + "s. The request for " +
                          NumberText::decimal(requested) +
                          "s was capped: Wait is limited to 300s so a stray argument cannot park the server for a "
                          "day.");
  }
  return TextResult::ok("Waited " + NumberText::decimal(bounded) + "s");
}

mcp::CallToolResult app(const ToolArguments& arguments) {
  auto name = arguments.text("name");
  if (!name) return TextResult::fail("name is required");
  return TextResult::of(launchApp(*name));
}

mcp::CallToolResult notify(const ToolArguments& arguments) {
  auto message = arguments.text("message");
  if (!message) return TextResult::fail("message is required");
  // Only the title has a default; a missing subtitle or sound is passed on as absent.
  return TextResult::of(postNotification(*message, arguments.text("title").value_or("nurlo"),
                                         arguments.text("subtitle"), arguments.text("sound")));
}

mcp::CallToolResult createSpace(const ToolArguments& arguments, std::stop_token stop) {
  const bool closeAfter = arguments.boolean("closeAfter", true);
  // The lower bound belongs to DesktopSpaces, the upper one to this file: an omitted delay gives
  // 0.9 and 10 becomes 5.
  const double openDelay = std::clamp(arguments.number("openDelay").value_or(kDefaultOpenDelay),
                                      DesktopSpaces::kShortestOpenDelay, kLongestOpenDelay);
  return TextResult::of(DesktopSpaces::createDesktopSpace(closeAfter, openDelay, stop));
}

}  // namespace nurlo::SystemToolBranches
