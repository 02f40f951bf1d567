// A dashboard service for presenter tests: it records every workflow call
// and the shell's and window's control calls as one line of text, serves
// whatever values the test puts in it, and publishes when told to. All else
// is the empty service's.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kit/agent_service.h"
#include "testing/null_agent_service.h"

namespace nurlo::ui {

// A test fills the public fields, drives the presenter and compares calls with the lines it
// expects. The operations only record: after pause(), status() still returns statusValue, and an
// accepted flow stays in pendingList. To imitate an effect the test changes the field itself and
// calls publish().
class RecordingAgentService final : public testing::NullAgentService {
 public:
  // Lines in the order the calls came. Tests compare them as text, so changing a word or a space
  // in a method below changes what they must expect. Getters leave no line.
  std::vector<std::string> calls;
  std::vector<kit::ActivityEntry> activityList;
  // Handed out by value like most lists here, so a change made by the test is not seen until
  // workflows() is called again.
  std::vector<kit::WorkflowSnapshot> workflowList;
  std::vector<kit::WorkflowSnapshot> pendingList;
  // Runs inside mergeWorkflows, as the live service publishes before it
  // returns.
  std::function<void()> onMerge;
  kit::AgentStatus statusValue = kit::AgentStatus::ready;
  bool serverRunning = true;
  std::vector<kit::SessionSnapshot> sessionList;
  // pendingConfirmations() returns a reference to this very vector, so changing it also changes
  // what an earlier caller still holds, and can invalidate its iterators.
  std::vector<kit::ConfirmationRequest> confirmationList;
  std::vector<kit::SystemPermission> permissionList;
  std::vector<kit::MCPClient> clientList;
  bool assistantAvailable = false;
  std::string httpURL;
  std::vector<kit::ToolDescriptor> toolList;
  // Runs inside answer, as a service that publishes the shorter list at once.
  std::function<void()> onAnswer;

  // Tells the observers, as the service does after a change.
  void publish() { notifyChanged(); }

  kit::AgentStatus status() const override { return statusValue; }
  bool isServerRunning() const override { return serverRunning; }
  std::string mcpHTTPURL() const override { return httpURL; }
  std::vector<kit::SessionSnapshot> sessions() const override { return sessionList; }
  std::vector<kit::ActivityEntry> activity() const override { return activityList; }
  const std::vector<kit::ConfirmationRequest>& pendingConfirmations() const override { return confirmationList; }
  std::vector<kit::SystemPermission> systemPermissions() const override { return permissionList; }
  std::vector<kit::ToolDescriptor> tools() const override { return toolList; }
  std::vector<kit::MCPClient> clients() const override { return clientList; }
  void pause() override { calls.push_back("pause"); }
  void resume() override { calls.push_back("resume"); }
  void emergencyStop() override { calls.push_back("emergency stop"); }
  void answer(const kit::ConfirmationRequest& request, std::optional<kit::Grant::Lifetime> lifetime) override {
    // Indexed by the enum's numeric value without a check, so the order must match
    // Grant::Lifetime, and a lifetime added there needs a word here.
    static constexpr const char* kLifetimes[] = {"once", "session", "persistent"};
    // A request titled "Run" answered with no lifetime gives "answer Run deny".
    calls.push_back("answer " + request.title + " " +
                    (lifetime ? kLifetimes[static_cast<int>(*lifetime)] : "deny"));
    // Comes last because request may refer to an element of confirmationList, which the callback
    // is free to shorten. Don't read request after this.
    if (onAnswer) onAnswer();
  }
  void requestSystemPermission(const kit::SystemPermission& permission) override {
    calls.push_back("request " + permission.id);
  }
  void openSystemSettings(const kit::SystemPermission& permission) override {
    calls.push_back("settings " + permission.id);
  }
  bool onDeviceAssistantAvailable() const override { return assistantAvailable; }
  std::string reloadMCPClients() override {
    calls.push_back("reload");
    // A fixed text that a test can look for wherever the presenter shows the reload message.
    return "Asked nobody";
  }

  std::vector<kit::WorkflowSnapshot> workflows() const override { return workflowList; }
  std::vector<kit::WorkflowSnapshot> pendingWorkflows() const override { return pendingList; }
  void acceptPendingWorkflow(const std::string& id) override { calls.push_back("accept " + id); }
  void discardPendingWorkflow(const std::string& id) override { calls.push_back("discard " + id); }
  void runWorkflow(const std::string& id) override { calls.push_back("run " + id); }
  // Kind, date and interval are not recorded, so calls cannot tell an hourly schedule from one
  // switched off.
  void setWorkflowSchedule(const std::string& id, kit::WorkflowScheduleKind, std::optional<std::chrono::system_clock::time_point>,
                           std::optional<double>) override {
    calls.push_back("schedule " + id);
  }
  void renameWorkflow(const std::string& id, const std::string& name) override {
    // The brackets make outer spaces and empty names visible: an empty name gives "rename f []".
    calls.push_back("rename " + id + " [" + name + "]");
  }
  void deleteWorkflow(const std::string& id) override { calls.push_back("delete " + id); }
  void setWorkflowArgument(const std::string& id, int64_t step, const std::string& key,
                           const std::string& value) override {
    // Setting "text" to "hi" in step 2 of flow f gives "argument f 2 text [hi]".
    calls.push_back("argument " + id + " " + std::to_string(step) + " " + key + " [" + value + "]");
  }
  void moveWorkflowStep(const std::string& id, int64_t step, int64_t to) override {
    // Source first, then target: "move f 7 1".
    calls.push_back("move " + id + " " + std::to_string(step) + " " + std::to_string(to));
  }
  void deleteWorkflowStep(const std::string& id, int64_t step) override {
    calls.push_back("delete step " + id + " " + std::to_string(step));
  }
  void createWorkflowFromActivity(const std::vector<kit::Uuid>& entries,
                                  const std::optional<std::string>& name) override {
    // The ids keep the order they were passed in. No name adds nothing, while an empty one still
    // adds " named ", so the two can be told apart.
    std::string line = "create";
    for (const auto& id : entries) line += " " + id.text();
    if (name) line += " named " + *name;
    calls.push_back(line);
  }
  void mergeWorkflows(const std::vector<std::string>& ids, const std::optional<std::string>& name) override {
    // Merging a and b as Both gives "merge a b named Both".
    std::string line = "merge";
    for (const auto& id : ids) line += " " + id;
    if (name) line += " named " + *name;
    calls.push_back(line);
    // Runs after the line is stored, so the callback already finds the merge in calls.
    if (onMerge) onMerge();
  }
};

// A saved flow with the given steps and, when given, a last result at that
// time.
kit::WorkflowSnapshot testFlow(const std::string& id, const std::string& name,
                               std::vector<kit::WorkflowStepSnapshot> steps = {},
                               std::optional<std::chrono::system_clock::time_point> resultAt = std::nullopt,
                               std::vector<kit::WorkflowRunSnapshot> runs = {});

}  // namespace nurlo::ui
