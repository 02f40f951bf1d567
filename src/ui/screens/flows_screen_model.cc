/*
 * Lets a person search, rename, edit, merge and run flows, keeping unsaved text here and
 * everything stored in the service. Flows are read from the service again when needed, while
 * field() seeds a draft from the stored argument and commitField() sends it back. Drafts are found
 * by step number and key within the selected flow, so actions that change the selection, run the
 * flow or reorder its steps commit them first. reconcile() must follow a change of selection or
 * flows: it drops the previous flow's drafts and ends the running mark once a new result shows.
 */
#include "ui/screens/flows_screen_model.h"

#include <algorithm>
#include <unordered_set>

#include "support/graphemes.h"
#include "support/hidden_characters.h"
#include "support/unicode_text.h"
#include "support/utf8_text.h"
#include "ui/screens/flow_step_card_model.h"
#include "workflow/workflow_run_stop.h"

namespace nurlo::ui {
namespace {

std::optional<FlowsScreenModel::Time> lastResultTime(const kit::WorkflowSnapshot& flow) {
  if (!flow.lastResult()) return std::nullopt;
  return flow.lastResult()->at;
}

// Relies on the runs being listed newest first; a flow that has never run gives none.
std::optional<FlowsScreenModel::Time> newestRunTime(const kit::WorkflowSnapshot& flow) {
  if (flow.runs().empty()) return std::nullopt;
  return flow.runs().front().at;
}

}  // namespace

std::vector<kit::WorkflowSnapshot> FlowsScreenModel::listed() const {
  const std::string text = UnicodeText::trimmed(query);
  std::vector<kit::WorkflowSnapshot> flows = service_.workflows();
  if (text.empty()) return flows;
  // The score only decides whether a flow stays; the matches keep the service's order.
  std::erase_if(flows, [&](const kit::WorkflowSnapshot& flow) { return !flow.searchIndex().score(text, false); });
  return flows;
}

// Answers a copy, which goes stale as soon as the service changes the flow. None also when the
// selected id is no longer listed.
std::optional<kit::WorkflowSnapshot> FlowsScreenModel::selected() const {
  if (!selectedId) return std::nullopt;
  for (auto& flow : service_.workflows())
    if (flow.id() == *selectedId) return flow;
  return std::nullopt;
}

std::string FlowsScreenModel::emptyText() const {
  return query.empty() ? "No flows yet. Select actions on Activity and create one." : "No flow matches " + query;
}

bool FlowsScreenModel::isChosen(const std::string& id) const { return std::ranges::find(mergeIds, id) != mergeIds.end(); }

void FlowsScreenModel::selectRow(const kit::WorkflowSnapshot& flow) {
  // Must come before selectedId changes, because commits are written to the flow selectedId names.
  // Picking the same row again keeps its argument drafts but resets the name draft.
  if (selectedId != flow.id()) commitEdits();
  selectedId = flow.id();
  draftName = shownName(flow.name());
  reconcile();
}

void FlowsScreenModel::toggleMerge(const std::string& id) {
  auto found = std::ranges::find(mergeIds, id);
  if (found != mergeIds.end())
    mergeIds.erase(found);
  else
    mergeIds.push_back(id);
}

void FlowsScreenModel::merge() {
  if (mergeIds.size() < 2) return;
  // The merged flow is recognised by an id that was not there before: with a and b before and c,
  // a, b after, c is selected. If no new id appears, the first flow is taken.
  std::unordered_set<std::string> before;
  for (const auto& flow : service_.workflows()) before.insert(flow.id());
  service_.mergeWorkflows(mergeIds, std::nullopt);
  mergeIds.clear();
  const auto flows = service_.workflows();
  if (flows.empty()) return;
  auto picked = std::ranges::find_if(flows, [&](const kit::WorkflowSnapshot& flow) { return !before.contains(flow.id()); });
  if (picked == flows.end()) picked = flows.begin();
  selectRow(*picked);
}

std::string FlowsScreenModel::shownName(const std::string& name) {
  // Bytes first, so that a name of megabytes is never read whole; then
  // characters, so that wide letters are cut where plain ones are.
  const std::string head = name.substr(0, Utf8Text::lengthWithoutPartialTail(
                                              std::string_view(name).substr(0, kLongestShownNameBytes)));
  const std::string start = Graphemes::prefix(head, kLongestShownName);
  // Lengths are compared before the marks go in, since marking may change the length and would
  // hide whether the name was cut.
  return HiddenCharacters::marked(start) + (start.size() < name.size() ? "\u2026" : "");
}

std::string FlowsScreenModel::stepCountText(int64_t count) {
  return count == 1 ? "1 step" : std::to_string(count) + " steps";
}

FlowsScreenModel::RunOutcome FlowsScreenModel::outcome(const kit::WorkflowResultSnapshot& result) {
  if (result.succeeded) return RunOutcome::worked;
  // A stop names no step: a failure names the step that failed.
  if (!result.stepNumber && WorkflowRunStop::isStop(UnicodeText::trimmed(result.text))) return RunOutcome::stopped;
  return RunOutcome::failed;
}

const char* FlowsScreenModel::outcomeText(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::worked: return "Last run worked";
    case RunOutcome::stopped: return "Last run stopped";
    case RunOutcome::failed: break;
  }
  return "Last run failed";
}

std::string FlowsScreenModel::summaryLine(const kit::WorkflowSnapshot& flow) {
  std::string line = stepCountText(flow.stepCount());
  if (flow.lastResult()) line += std::string(" · ") + outcomeText(outcome(*flow.lastResult()));
  return line;
}

std::optional<std::string> FlowsScreenModel::resultLine(const kit::WorkflowSnapshot& flow) {
  if (!flow.lastResult()) return std::nullopt;
  std::string text = UnicodeText::trimmed(flow.lastResult()->text);
  if (text.empty()) return std::nullopt;
  return text;
}

std::string FlowsScreenModel::runTitle(const std::string& id) const { return runningId == id ? "Running…" : "Run"; }

void FlowsScreenModel::commitName() {
  const auto flow = selected();
  if (!flow) return;
  const std::string name = UnicodeText::trimmed(draftName);
  const std::string stored = shownName(flow->name());
  // A blank name is never sent; the field goes back to the stored one.
  if (name.empty()) {
    draftName = stored;
    return;
  }
  // The field shows the marks: a name left as shown is left as it is, and
  // one the user changed is stored as they read it, marks and all.
  if (name != stored) service_.renameWorkflow(flow->id(), name);
}

void FlowsScreenModel::commitEdits() {
  if (!selected()) return;
  commitName();
  // The places are copied out first because commitField() calls the service, and a reconcile()
  // during that call may clear fields_. commitField() looks each place up again and skips one that
  // is gone.
  std::vector<std::pair<int64_t, std::string>> edited;
  for (const auto& [where, state] : fields_)
    if (state.edited()) edited.push_back(where);
  for (const auto& [step, key] : edited) commitField(step, key);
}

void FlowsScreenModel::run() {
  if (!selected()) return;
  commitEdits();
  // Read again, since the commits may have changed the flow or removed it.
  const auto flow = selected();
  if (!flow || !canRun(flow->id())) return;
  // The mark and the two earlier times are set before the service starts, so a run that ends
  // within the call still differs from them and reconcile() can clear the mark.
  runningId = flow->id();
  runningSeenAt = lastResultTime(*flow);
  runningSeenRun = newestRunTime(*flow);
  service_.runWorkflow(flow->id());
}

void FlowsScreenModel::deleteSelected() {
  const auto flow = selected();
  if (!flow) return;
  const std::string id = flow->id();
  service_.deleteWorkflow(id);
  if (selectedId == id) selectedId.reset();
  // Otherwise a later merge() would pass on the id of a deleted flow.
  std::erase(mergeIds, id);
  reconcile();
}

void FlowsScreenModel::toggleExpanded(int64_t step) {
  // erase() answers 0 for a closed step, which is then opened. Closing an open one commits that
  // step's edited fields and leaves the drafts of other steps alone.
  if (!expanded_.erase(step)) {
    expanded_.insert(step);
    return;
  }
  std::vector<std::string> edited;
  for (const auto& [where, state] : fields_)
    if (where.first == step && state.edited()) edited.push_back(where.second);
  for (const auto& key : edited) commitField(step, key);
}

void FlowsScreenModel::moveStep(int64_t step, int64_t to) {
  // Drafts are keyed by step number, and after the move that number may belong to another step; a
  // draft for step 2 has to be stored while 2 still means the same step.
  commitEdits();
  if (selectedId) service_.moveWorkflowStep(*selectedId, step, to);
}

void FlowsScreenModel::deleteStep(int64_t step) {
  // Committed first for the same reason as in moveStep(): a deletion can hand the number to
  // another step.
  commitEdits();
  if (selectedId) service_.deleteWorkflowStep(*selectedId, step);
}

bool FlowsScreenModel::isTypedSecret(const std::string& key, const std::string& value) const {
  // Matched by flow, key and exact value, not by step number, so a typed secret stays hidden when
  // its step moves. Before reconcile() has noted a shown flow, nothing matches.
  return shownId_ && typedSecrets_.contains({*shownId_, key, value});
}

FlowsScreenModel::FieldState& FlowsScreenModel::field(int64_t step, const kit::WorkflowArgumentSnapshot& argument) {
  auto [it, inserted] = fields_.try_emplace({step, argument.key});
  FieldState& state = it->second;
  // The draft survives only while the stored value stays the same. If the field was seeded from
  // "a", the user typed "ab" and the service now holds "c", the draft becomes "c".
  if (inserted || state.seenValue != argument.value) {
    // A value hidden at recording time is no text to edit: the field starts
    // empty and says why, rather than showing bullets that look filled.
    state.draft = argument.isRedacted ? std::string() : argument.value;
    state.seenValue = argument.value;
  }
  state.hidden = argument.isRedacted;
  // Once masked, a field stays masked for as long as its entry lives, even after the stored
  // argument stops being redacted. typedSecrets_ masks it again when the entry is rebuilt for the
  // same value.
  state.masked = state.masked || argument.isRedacted || isTypedSecret(argument.key, argument.value);
  return state;
}

void FlowsScreenModel::commitField(int64_t step, const std::string& key) {
  auto it = fields_.find({step, key});
  if (it == fields_.end() || !selectedId) return;
  FieldState& state = it->second;
  if (!state.edited()) return;
  // Noted before the service is told, so a summary drawn during that call already hides the new
  // value.
  if (state.masked) typedSecrets_.insert({*selectedId, key, state.draft});
  state.committed = true;
  service_.setWorkflowArgument(*selectedId, step, key, state.draft);
  // Taken as stored: a refusal leaves the stored value as it was, and the
  // next snapshot then puts it back in the field, so the field never shows
  // what will not run.
  state.seenValue = state.draft;
  state.hidden = false;
}

std::optional<std::string> FlowsScreenModel::fieldWarning(int64_t step, const kit::WorkflowArgumentSnapshot& argument) {
  // Goes through field(), so asking for the warning also creates or refreshes the entry. The
  // warning ends once a replacement has been committed.
  const FieldState& state = field(step, argument);
  if (state.masked && !state.committed) return std::string(kSecretWarning);
  return std::nullopt;
}

std::string FlowsScreenModel::fieldPlaceholder(int64_t step, const kit::WorkflowArgumentSnapshot& argument) {
  (void)step;
  return argument.isRedacted ? "hidden when recorded" : flowArgumentLabel(argument.key);
}

std::optional<std::string> FlowsScreenModel::stepSummary(const kit::WorkflowStepSnapshot& step) const {
  kit::WorkflowStepSnapshot shown = step;
  // Typed secrets are flagged on the copy only, so the stored step is untouched. A secret "abc"
  // under "text" then reads "Hidden" in the summary, provided no url, name or title comes before
  // it.
  for (auto& argument : shown.arguments)
    if (isTypedSecret(argument.key, argument.value)) argument.isRedacted = true;
  return FlowStepCardModel::summaryValue(shown);
}

void FlowsScreenModel::reconcile() {
  const auto flow = selected();
  const std::optional<std::string> shown = flow ? std::optional(flow->id()) : std::nullopt;
  // Drafts and open steps belong to one flow, so they are cleared only when the shown id changes;
  // a new snapshot of the same flow keeps them.
  if (shown != shownId_) {
    if (flow) draftName = shownName(flow->name());
    expanded_.clear();
    fields_.clear();
    shownId_ = shown;
  }
  // Either time differing ends the run: a last result noted at 10:00 and now at 10:05 clears the
  // mark. This is checked only for the selected flow, so a run left behind keeps its mark until
  // its row is selected again.
  if (flow && runningId == flow->id() &&
      (lastResultTime(*flow) != runningSeenAt || newestRunTime(*flow) != runningSeenRun)) {
    runningId.reset();
    runningSeenAt.reset();
    runningSeenRun.reset();
  }
}

}  // namespace nurlo::ui
