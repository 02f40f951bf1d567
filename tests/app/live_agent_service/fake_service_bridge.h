// A bridge for the live service's tests: it serves the snapshot the test
// builds, records each command as one line of text, and applies the few
// commands whose effect a test reads back (pause, stop, answers).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/live_agent_service/service_bridge.h"
#include "support/main_queue.h"

namespace nurlo::testing {

// Commands go into calls, while reads of the snapshot, the tool list and the folder rules only
// raise a counter, so a service that refreshes does not disturb a test's exact comparison of
// calls.
class FakeServiceBridge final : public ServiceBridge {
 public:
  // The arguments of one createWorkflowFromActivity call, kept whole because its line in calls
  // carries none of them.
  struct CreatedWorkflow {
    std::optional<std::string> name;
    std::vector<std::string> tools;
    std::vector<std::string> captureIds;
    std::vector<std::chrono::system_clock::time_point> timestamps;
  };

  // What snapshot hands out. A test fills it before the service reads it, and some commands below
  // change it, so the next snapshot shows their effect.
  QORVELUIState state;
  std::vector<std::string> toolList;
  std::map<std::string, ToolSummary> summaries;
  std::vector<QORVELUIFolderRule> folderList;
  // The answer of reloadMCPClients; a test replaces it to play a bridge that did signal a worker.
  std::string reloadSummary =
      "No MCP clients are connected. The next time Cursor or another client starts Nurlo, it will use the current "
      "build and settings.";

  std::vector<std::string> calls;
  std::vector<CreatedWorkflow> created;
  int snapshots = 0;
  int toolListings = 0;
  int folderListings = 0;

  // Delivers the change signal as the real bridge does, through the main
  // queue.
  void signalChange() {
    // Posted rather than called, so no observer runs inside signalChange itself: a test has to let
    // the main queue run before it looks for the effect.
    for (const auto& [token, observer] : observers_) MainQueue::post(observer);
  }
  size_t subscribers() const { return observers_.size(); }

  ChangeToken subscribeToChanges(std::function<void()> observer) override {
    // The observer is stored under the current token and the counter moves on afterwards, so the
    // first subscriber gets 1 and the next 2. A token is not handed out again after it is
    // unsubscribed.
    observers_[next_] = std::move(observer);
    return next_++;
  }
  // Erasing by key, so an unknown or already removed token changes nothing.
  void unsubscribeFromChanges(ChangeToken token) override { observers_.erase(token); }
  QORVELUIState snapshot() override {
    ++snapshots;
    return state;
  }
  std::string configFilePath() override { return "/home/test/.nurlo/config.json"; }

  std::vector<std::string> toolNames() override {
    ++toolListings;
    return toolList;
  }
  // A name without a summary gives nullopt. Unlike the tool list, this read is not counted.
  std::optional<ToolSummary> toolSummary(const std::string& name) override {
    auto found = summaries.find(name);
    if (found == summaries.end()) return std::nullopt;
    return found->second;
  }
  std::vector<QORVELUIFolderRule> folderRules() override {
    ++folderListings;
    return folderList;
  }

  void pause() override {
    calls.push_back("pause");
    state.paused = true;
  }
  void resume() override {
    calls.push_back("resume");
    state.paused = false;
  }
  // Stopping also clears the pause, and the reset does not bring it back: pause, stop, reset ends
  // neither paused nor stopped.
  void emergencyStop() override {
    calls.push_back("emergencyStop");
    state.emergencyStop = true;
    state.paused = false;
  }
  void resetEmergencyStop() override {
    calls.push_back("resetEmergencyStop");
    state.emergencyStop = false;
  }
  void endSessions() override { calls.push_back("endSessions"); }
  void answer(const std::string& id, const std::optional<std::string>& lifetime) override {
    calls.push_back("answer " + id + " " + lifetime.value_or("(none)"));
    // Drops each pending confirmation with this id, so the next snapshot no longer offers it. An
    // id that matches none still leaves its line in calls.
    std::erase_if(state.confirmations, [&](const QORVELUIConfirmation& request) { return request.id == id; });
  }
  std::string reloadMCPClients() override {
    calls.push_back("reloadMCPClients");
    return reloadSummary;
  }

  // Both permission requests answer false and leave the state alone; a test that needs a granted
  // permission has to set it in the state.
  bool requestAccessibilityPermission() override {
    calls.push_back("requestAccessibilityPermission");
    return false;
  }
  bool requestScreenRecordingPermission() override {
    calls.push_back("requestScreenRecordingPermission");
    return false;
  }
  void openPrivacySettings() override { calls.push_back("openPrivacySettings"); }
  void openScreenRecordingSettings() override { calls.push_back("openScreenRecordingSettings"); }
  void setCompactReadText(bool enabled) override {
    calls.push_back(std::string("setCompactReadText ") + (enabled ? "true" : "false"));
    state.compactReadTextEnabled = enabled;
  }
  void setAutoAcceptCookies(bool enabled) override {
    calls.push_back(std::string("setAutoAcceptCookies ") + (enabled ? "true" : "false"));
    state.autoAcceptCookiesEnabled = enabled;
  }

  void runWorkflow(const std::string& id) override { calls.push_back("runWorkflow " + id); }
  // The time point is unnamed and left out of the line, so a test cannot check it here. The
  // interval goes through std::to_string, which prints six decimals: 60 is recorded as 60.000000.
  std::string setWorkflowSchedule(const std::string& id, const std::string& kind,
                                  std::optional<std::chrono::system_clock::time_point>,
                                  std::optional<double> every) override {
    calls.push_back("setWorkflowSchedule " + id + " " + kind + (every ? " " + std::to_string(*every) : ""));
    return "ok";
  }
  std::string renameWorkflow(const std::string& id, const std::string& name) override {
    calls.push_back("renameWorkflow " + id + " [" + name + "]");
    return "ok";
  }
  std::string deleteWorkflow(const std::string& id) override {
    calls.push_back("deleteWorkflow " + id);
    return "ok";
  }
  std::string setWorkflowArgument(const std::string& id, int64_t step, const std::string& key,
                                  const std::string& value) override {
    // The brackets show where the value begins and ends, so an empty one or one with spaces stays
    // readable.
    calls.push_back("setWorkflowArgument " + id + " " + std::to_string(step) + " " + key + " [" + value + "]");
    return "ok";
  }
  std::string moveWorkflowStep(const std::string& id, int64_t step, int64_t to) override {
    calls.push_back("moveWorkflowStep " + id + " " + std::to_string(step) + " " + std::to_string(to));
    return "ok";
  }
  std::string deleteWorkflowStep(const std::string& id, int64_t step) override {
    calls.push_back("deleteWorkflowStep " + id + " " + std::to_string(step));
    return "ok";
  }
  std::string createWorkflowFromActivity(const std::optional<std::string>& name, const std::vector<std::string>& tools,
                                         const std::vector<std::string>& captureIds,
                                         const std::vector<std::chrono::system_clock::time_point>& timestamps) override {
    calls.push_back("createWorkflowFromActivity");
    created.push_back({name, tools, captureIds, timestamps});
    return "ok";
  }
  // Ids are listed in the order given, and the name follows only when there is one: ids a and b
  // named Both give "mergeWorkflows a b [Both]".
  std::string mergeWorkflows(const std::vector<std::string>& ids, const std::optional<std::string>& name) override {
    std::string line = "mergeWorkflows";
    for (const std::string& id : ids) line += " " + id;
    calls.push_back(line + (name ? " [" + *name + "]" : ""));
    return "ok";
  }
  std::string acceptPendingWorkflow(const std::string& id) override {
    calls.push_back("acceptPendingWorkflow " + id);
    return "ok";
  }
  std::string discardPendingWorkflow(const std::string& id) override {
    calls.push_back("discardPendingWorkflow " + id);
    return "ok";
  }

 private:
  // Ordered by token, so signalChange posts to observers in the order they subscribed.
  std::map<ChangeToken, std::function<void()>> observers_;
  ChangeToken next_ = 1;
};

}  // namespace nurlo::testing
