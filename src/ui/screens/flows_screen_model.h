// What the Flows tab shows and does, apart from drawing: the filtered list,
// selection, the flows chosen for merging, the detail pane's name draft and
// running state, and the step cards' expanded state and argument drafts.
// The widget calls reconcile() after every publication of the service, so
// drafts and the running state follow the new snapshots.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "kit/agent_service.h"

namespace nurlo::ui {

class FlowsScreenModel {
 public:
  using Time = std::chrono::system_clock::time_point;

  // One argument field's view state.
  struct FieldState {
    std::string draft;      // the text in the field
    std::string seenValue;  // the stored value the draft last took
    bool masked = false;    // the value was a secret: its warning shows until a new one is stored
    bool committed = false;
    bool hidden = false;    // the stored value is the mark of one hidden when recorded

    // Whether the field shows something other than what is stored: an
    // empty field over a hidden value shows it as stored.
    bool edited() const { return hidden ? !draft.empty() : draft != seenValue; }
  };

  explicit FlowsScreenModel(kit::AgentService& service) : service_(service) {}

  std::string query;  // as typed
  std::optional<std::string> selectedId;
  std::vector<std::string> mergeIds;  // in the order chosen
  std::string draftName;  // the name field's text: the shown name until edited
  std::optional<std::string> runningId;
  std::optional<Time> runningSeenAt;
  std::optional<Time> runningSeenRun;  // the newest run's time before the run

  // ---- the list
  std::vector<kit::WorkflowSnapshot> listed() const;
  std::optional<kit::WorkflowSnapshot> selected() const;
  std::string emptyText() const;
  bool showsCombine() const { return mergeIds.size() >= 2; }
  bool showsCombineCaption() const { return !mergeIds.empty(); }
  bool isChosen(const std::string& id) const;
  void selectRow(const kit::WorkflowSnapshot& flow);
  void toggleMerge(const std::string& id);
  // Sends the chosen flows in their order, then selects the flow that came.
  void merge();
  static std::string stepCountText(int64_t count);  // "1 step", "7 steps"
  // A flow's name as the list, the detail's name field and every other
  // place show it: any client may name a flow, so a character that shows
  // as nothing or turns the text around shows as the card's mark
  // ("⟨U+202E⟩"), and a name past kLongestShownName characters or
  // kLongestShownNameBytes bytes shows its start and "…", cut before a
  // character it would split.
  static constexpr size_t kLongestShownName = 200;
  static constexpr size_t kLongestShownNameBytes = 1024;
  static std::string shownName(const std::string& name);

  // ---- the detail
  static constexpr const char* kNoSelection = "Pick a flow, or make one from Activity.";
  static constexpr const char* kNoSteps = "This flow has no steps.";
  // How the last run ended: a run the emergency stop or a cancellation held
  // before a step was stopped; only a step's failure or a refusal failed.
  enum class RunOutcome { worked, stopped, failed };
  static RunOutcome outcome(const kit::WorkflowResultSnapshot& result);
  static const char* outcomeText(RunOutcome outcome);  // "Last run worked"
  // "7 steps · Last run worked"
  static std::string summaryLine(const kit::WorkflowSnapshot& flow);
  // The last result's text trimmed, when any is left.
  static std::optional<std::string> resultLine(const kit::WorkflowSnapshot& flow);
  std::string runTitle(const std::string& id) const;
  bool canRun(const std::string& id) const { return runningId != id; }
  // Return in the name field or leaving it: the trimmed draft when it
  // differs from the stored name; a blank draft takes the stored name back.
  void commitName();
  // Stores what every field of the shown flow shows, then runs the flow.
  void run();
  // Stores the name and every argument field whose text differs from what
  // is stored, so what the user leaves on screen is what runs.
  void commitEdits();
  void deleteSelected();

  // ---- the step cards, by step number
  bool isExpanded(int64_t step) const { return expanded_.contains(step); }
  // Collapsing a card stores what its fields show.
  void toggleExpanded(int64_t step);
  void moveStep(int64_t step, int64_t to);
  void deleteStep(int64_t step);
  // The field of one argument of a shown step, its draft taking the stored
  // value when the field first appears or when that value changes.
  FieldState& field(int64_t step, const kit::WorkflowArgumentSnapshot& argument);
  // Return in the field or leaving it: the draft as typed (also when empty)
  // when it differs from the stored value; an empty field over a hidden
  // value stores nothing.
  void commitField(int64_t step, const std::string& key);
  // Shown under a secret's field until a new value is committed.
  std::optional<std::string> fieldWarning(int64_t step, const kit::WorkflowArgumentSnapshot& argument);
  std::string fieldPlaceholder(int64_t step, const kit::WorkflowArgumentSnapshot& argument);
  // The card's one line, "Hidden" also for a value the user typed over a
  // secret.
  std::optional<std::string> stepSummary(const kit::WorkflowStepSnapshot& step) const;

  // After a publication or a change of selection: takes the shown flow's
  // name when another flow is shown, drops drafts of another flow, and ends
  // the running state once the flow's last result or newest run changed.
  void reconcile();

  static constexpr const char* kSecretWarning =
      "That argument was redacted at recording time. The new value is stored in plain text in the workflow file.";

 private:
  kit::AgentService& service_;
  std::optional<std::string> shownId_;
  std::set<int64_t> expanded_;
  std::map<std::pair<int64_t, std::string>, FieldState> fields_;
  // Values committed over secrets, by flow and key: still secrets.
  std::set<std::tuple<std::string, std::string, std::string>> typedSecrets_;

  bool isTypedSecret(const std::string& key, const std::string& value) const;
};

}  // namespace nurlo::ui
