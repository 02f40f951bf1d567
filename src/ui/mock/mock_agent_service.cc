/*
 * Keeps an entire agent service in member fields: the constructor seeds them from the preview
 * samples, and later operations edit them through assign, which also notifies the observers. List
 * edits are made on a copy that then replaces the field in one step. Changes to a saved workflow
 * go through updateWorkflow, which lets a callback alter steps, schedule and name and then builds
 * a new snapshot with fresh counts. Workflows made from activity or by merging enter through
 * insertNewWorkflow instead.
 */
#include "ui/mock/mock_agent_service.h"

#include <algorithm>
#include <utility>

#include "support/unicode_text.h"
#include "support/user_date_format.h"
#include "ui/mock/preview_samples.h"
#include "ui/mock/random_uuid.h"
#include "workflow/workflow_capture.h"

namespace nurlo::ui {
namespace {

using Clock = std::chrono::system_clock;
using kit::WorkflowSnapshot;
using kit::WorkflowStepSnapshot;

// Step numbers are positions counted from 1, so they are written anew after a move, a removal or a
// merge: 1, 3, 4 becomes 1, 2, 3. setWorkflowArgument looks a step up by its number while moving
// and deleting index by position, so the two must agree.
std::vector<WorkflowStepSnapshot> renumbered(std::vector<WorkflowStepSnapshot> steps) {
  for (size_t i = 0; i < steps.size(); ++i) steps[i].number = static_cast<int64_t>(i) + 1;
  return steps;
}

int64_t coordinateDependent(const std::vector<WorkflowStepSnapshot>& steps) {
  return std::ranges::count_if(steps, [](const WorkflowStepSnapshot& step) { return step.isCoordinateDependent; });
}

WorkflowSnapshot rebuilt(const WorkflowSnapshot& from, std::vector<WorkflowStepSnapshot> steps,
                         kit::WorkflowScheduleSnapshot schedule, std::string name) {
  // Both counts are taken before the constructor call because steps is moved from inside it, and
  // the order in which arguments are evaluated is unspecified.
  const auto count = static_cast<int64_t>(steps.size());
  const int64_t coordinates = coordinateDependent(steps);
  return WorkflowSnapshot(from.id(), std::move(name), from.createdAt(), count, coordinates, std::move(steps),
                          from.capturedFrom(), from.resultStep(), from.lastResult(), std::move(schedule), from.runs());
}

// The match is exact and case-sensitive: "Click" counts as coordinate-dependent, "press_element"
// does not.
bool isCoordinateTool(std::string_view tool) {
  return tool == "Click" || tool == "Move" || tool == "Drag" || tool == "Scroll";
}

// The given name when trimming leaves text, else the fallback.
std::string chosenName(const std::optional<std::string>& name, std::string fallback) {
  if (name) {
    std::string trimmed = UnicodeText::trimmed(*name);
    if (!trimmed.empty()) return trimmed;
  }
  return fallback;
}

// Gives the interval in seconds. The fixed kinds ignore `every`; once, custom and off take it, or
// 0 when there is none, so a once schedule with neither a start nor an interval falls due
// immediately.
double intervalFor(kit::WorkflowScheduleKind kind, std::optional<double> every) {
  using K = kit::WorkflowScheduleKind;
  switch (kind) {
    case K::everyMinute: return 60;
    case K::everyFiveMinutes: return 300;
    case K::everyFifteenMinutes: return 900;
    case K::hourly: return 3600;
    case K::daily: return 86400;
    case K::weekly: return 604800;
    case K::once:
    case K::custom:
    case K::off: return every.value_or(0);
  }
  // A kind the switch does not name gets a zero interval.
  return 0;
}

}  // namespace

// The fields are written directly, not through assign, so construction notifies nobody. The shared
// fixtures are copied in, so edits stay within this object, while two services in one process
// start with the same sample ids.
MockAgentService::MockAgentService(kit::AgentStatus status)
    : status_(status), configPath_(PreviewSamples::home() + "/.nurlo/config.json") {
  clients_ = PreviewSamples::clientRows();
  sessions_ = {PreviewSamples::liveSession()};
  activity_ = PreviewSamples::activityFixture();
  systemPermissions_ = PreviewSamples::permissionFixture();
  tools_ = PreviewSamples::toolFixture();
  workflows_ = PreviewSamples::workflowFixture();
  pendingWorkflows_ = PreviewSamples::pendingWorkflowFixture();
  folders_ = PreviewSamples::folderFixture();
  // A waiting request is added only for this status, so that status and list agree from the start.
  if (status == kit::AgentStatus::confirmationRequired) pendingConfirmations_ = {PreviewSamples::shellRequest()};
  galleryPosts_ = {PreviewSamples::galleryPost()};
}

void MockAgentService::setCompactReadTextEnabled(bool enabled) { assign(compactReadTextEnabled_, enabled); }
void MockAgentService::setAutoAcceptCookiesEnabled(bool enabled) { assign(autoAcceptCookiesEnabled_, enabled); }

void MockAgentService::pause() { assign(status_, kit::AgentStatus::paused); }
// The previous status is not consulted, so this leads to acting from blocked or emergencyStopped
// as well as from paused.
void MockAgentService::resume() { assign(status_, kit::AgentStatus::acting); }

void MockAgentService::endSession(const kit::Uuid& session) {
  // An id that matches no session leaves the list as it was, but the assignment still notifies.
  auto kept = sessions_;
  std::erase_if(kept, [&](const kit::SessionSnapshot& each) { return each.id == session; });
  assign(sessions_, std::move(kept));
}

// The three assignments notify separately, the first of them while the sessions and confirmations
// are still listed.
void MockAgentService::emergencyStop() {
  assign(status_, kit::AgentStatus::emergencyStopped);
  assign(sessions_, std::vector<kit::SessionSnapshot>{});
  assign(pendingConfirmations_, std::vector<kit::ConfirmationRequest>{});
}

// A lifetime means the request was allowed, none that it was denied. Which lifetime it is makes no
// difference here: no grant is recorded, only the status changes.
void MockAgentService::answer(const kit::ConfirmationRequest& request, std::optional<kit::Grant::Lifetime> lifetime) {
  // Working on a copy keeps `request` readable during the comparison even if it refers to an
  // element of pendingConfirmations_. After the assignment below it must not be read again.
  auto kept = pendingConfirmations_;
  std::erase_if(kept, [&](const kit::ConfirmationRequest& each) { return each.id == request.id; });
  assign(pendingConfirmations_, std::move(kept));
  assign(status_, lifetime ? kit::AgentStatus::acting : kit::AgentStatus::blocked);
}

void MockAgentService::runOllamaBridge(const std::string& model) {
  assign(lastReloadMessage_, "Would open ollmcp with " + model);
}

std::string MockAgentService::reloadMCPClients() {
  assign(lastReloadMessage_, std::string("Cursor, Claude Desktop, Claude Code and OpenClaw were configured and started."));
  return *lastReloadMessage_;
}

void MockAgentService::acceptPendingWorkflow(const std::string& id) {
  auto found = std::ranges::find(pendingWorkflows_, id, &WorkflowSnapshot::id);
  if (found == pendingWorkflows_.end()) return;
  // Copied out because replacing pendingWorkflows_ below invalidates the iterator, while the new
  // snapshot still needs the data.
  const WorkflowSnapshot pending = *found;
  auto kept = pendingWorkflows_;
  // The iterator belongs to the field, so its offset is applied to the copy. This takes out the
  // first match only, whereas discardPendingWorkflow removes every workflow with the id.
  kept.erase(kept.begin() + (found - pendingWorkflows_.begin()));
  assign(pendingWorkflows_, std::move(kept));
  auto saved = workflows_;
  // Id, name, creation time, steps and counts carry over. The origin, result step, last result and
  // runs start empty, and the schedule is off.
  saved.insert(saved.begin(), WorkflowSnapshot(pending.id(), pending.name(), pending.createdAt(), pending.stepCount(),
                                               pending.coordinateDependentCount(), pending.steps(), std::nullopt,
                                               std::nullopt, std::nullopt, kit::WorkflowScheduleSnapshot::off(), {}));
  assign(workflows_, std::move(saved));
}

void MockAgentService::discardPendingWorkflow(const std::string& id) {
  auto kept = pendingWorkflows_;
  std::erase_if(kept, [&](const WorkflowSnapshot& each) { return each.id() == id; });
  assign(pendingWorkflows_, std::move(kept));
}

// The callback receives copies by reference and changes just the ones it needs. If it returns
// early, the workflow is still rebuilt and observers are told; only an unknown id skips both.
template <typename Change>
void MockAgentService::updateWorkflow(const std::string& id, Change change) {
  auto found = std::ranges::find(workflows_, id, &WorkflowSnapshot::id);
  if (found == workflows_.end()) return;
  auto steps = found->steps();
  auto schedule = found->schedule();
  auto name = found->name();
  change(steps, schedule, name);
  auto list = workflows_;
  // `found` points into workflows_, which stays untouched until assign, so both its offset and the
  // fields rebuilt reads from it are still valid.
  list[static_cast<size_t>(found - workflows_.begin())] = rebuilt(*found, std::move(steps), std::move(schedule),
                                                                  std::move(name));
  assign(workflows_, std::move(list));
}

void MockAgentService::setWorkflowSchedule(const std::string& id, kit::WorkflowScheduleKind kind,
                                           std::optional<Clock::time_point> startAt, std::optional<double> every) {
  updateWorkflow(id, [&](auto&, kit::WorkflowScheduleSnapshot& schedule, auto&) {
    using K = kit::WorkflowScheduleKind;
    const double interval = intervalFor(kind, every);
    std::optional<Clock::time_point> next;
    // A given start wins. Otherwise the first run is one full interval away: everyFiveMinutes set
    // at 10:00 is next due at 10:05. Off leaves the time empty.
    if (kind != K::off)
      next = startAt ? *startAt
                     : Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval));
    // The old lastRunAt is read before the assignment replaces the schedule, so rescheduling keeps
    // it. `every` is stored for custom only.
    schedule = kit::WorkflowScheduleSnapshot{kind, kind != K::off, next, schedule.lastRunAt,
                                             kind == K::custom ? every : std::nullopt};
  });
}

void MockAgentService::renameWorkflow(const std::string& id, const std::string& name) {
  // The name is stored exactly as given; the trimming and fallback of chosenName apply to newly
  // made workflows.
  updateWorkflow(id, [&](auto&, auto&, std::string& current) { current = name; });
}

void MockAgentService::deleteWorkflow(const std::string& id) {
  auto kept = workflows_;
  std::erase_if(kept, [&](const WorkflowSnapshot& each) { return each.id() == id; });
  assign(workflows_, std::move(kept));
}

void MockAgentService::setWorkflowArgument(const std::string& id, int64_t step, const std::string& key,
                                           const std::string& value) {
  updateWorkflow(id, [&](std::vector<WorkflowStepSnapshot>& steps, auto&, auto&) {
    for (auto& each : steps) {
      if (each.number != step) continue;
      // Only an argument that already exists is replaced, so an unknown key adds nothing. The new
      // value carries false, where the redacted sample argument carries true.
      for (auto& argument : each.arguments)
        if (argument.key == key) argument = {key, value, false};
    }
  });
}

void MockAgentService::moveWorkflowStep(const std::string& id, int64_t step, int64_t to) {
  updateWorkflow(id, [&](std::vector<WorkflowStepSnapshot>& steps, auto&, auto&) {
    const auto count = static_cast<int64_t>(steps.size());
    const int64_t from = step - 1;
    const int64_t target = to - 1;
    // The target may be count - 1: after the erase that equals the size, and the insert appends.
    if (from < 0 || from >= count || target < 0 || target >= count) return;
    WorkflowStepSnapshot moved = std::move(steps[static_cast<size_t>(from)]);
    // `to` is the place the step ends up in, so moving down needs no correction. Moving 1 to 3 in
    // A B C D leaves B C D, and inserting at index 2 gives B C A D.
    steps.erase(steps.begin() + from);
    steps.insert(steps.begin() + target, std::move(moved));
    steps = renumbered(std::move(steps));
  });
}

void MockAgentService::deleteWorkflowStep(const std::string& id, int64_t step) {
  updateWorkflow(id, [&](std::vector<WorkflowStepSnapshot>& steps, auto&, auto&) {
    // An empty list also stops here, since no number from 1 up fits it.
    if (step < 1 || step > static_cast<int64_t>(steps.size())) return;
    steps.erase(steps.begin() + (step - 1));
    steps = renumbered(std::move(steps));
  });
}

void MockAgentService::insertNewWorkflow(std::string name, std::vector<WorkflowStepSnapshot> steps) {
  const auto count = static_cast<int64_t>(steps.size());
  const int64_t coordinates = coordinateDependent(steps);
  auto list = workflows_;
  list.insert(list.begin(), WorkflowSnapshot(randomUuid().text(), std::move(name), Clock::now(), count, coordinates,
                                             std::move(steps), std::nullopt, std::nullopt, std::nullopt,
                                             kit::WorkflowScheduleSnapshot::off(), {}));
  assign(workflows_, std::move(list));
}

void MockAgentService::createWorkflowFromActivity(const std::vector<kit::Uuid>& entries,
                                                  const std::optional<std::string>& name) {
  std::vector<kit::ActivityEntry> chosen;
  // Walking the activity list rather than the ids means that unknown ids drop out and a repeated
  // id adds its entry once.
  for (const auto& entry : activity_)
    if (std::ranges::find(entries, entry.id) != entries.end()) chosen.push_back(entry);
  if (chosen.empty()) return;
  // The steps must run oldest first, while the sample activity is listed newest first. Being
  // stable, the sort keeps entries with equal times in list order.
  std::ranges::stable_sort(chosen, {}, &kit::ActivityEntry::at);
  std::vector<kit::ActivityEntry> working;
  std::ranges::copy_if(chosen, std::back_inserter(working),
                       [](const kit::ActivityEntry& entry) { return !WorkflowCapture::isLookaround(entry.tool); });
  // If the filter removes everything, the whole selection is used, so the workflow has at least
  // one step.
  if (working.empty()) working = chosen;
  std::vector<WorkflowStepSnapshot> steps;
  for (const auto& entry : working)
    steps.push_back({static_cast<int64_t>(steps.size()) + 1, entry.summary, entry.tool, isCoordinateTool(entry.tool), {}});
  insertNewWorkflow(chosenName(name, "Flow — " + UserDateFormat::dayMonthTime(Clock::now())), std::move(steps));
}

void MockAgentService::mergeWorkflows(const std::vector<std::string>& ids, const std::optional<std::string>& name) {
  // The check counts ids, not distinct ones: naming the same workflow twice doubles its steps.
  if (ids.size() < 2) return;
  std::vector<WorkflowStepSnapshot> steps;
  std::string joined;
  for (const auto& id : ids) {
    auto found = std::ranges::find(workflows_, id, &WorkflowSnapshot::id);
    // One unknown id abandons the whole merge; so far only locals have been filled, so no state
    // has changed.
    if (found == workflows_.end()) return;
    steps.insert(steps.end(), found->steps().begin(), found->steps().end());
    joined += (joined.empty() ? "" : " + ") + found->name();
  }
  insertNewWorkflow(chosenName(name, joined), renumbered(std::move(steps)));
}

void MockAgentService::registerAccount(const std::string& displayName, const std::string& email,
                                       const std::string&) {
  // The password parameter is unnamed and ignored, so registering always succeeds and then clears
  // an earlier community message.
  assign(account_, kit::AccountSnapshot{"mock", displayName, email, Clock::now()});
  assign(lastCommunityError_, std::nullopt);
}

void MockAgentService::loginAccount(const std::string& email, const std::string&) {
  // Signing in supplies no display name, so the email takes its place.
  assign(account_, kit::AccountSnapshot{"mock", email, email, Clock::now()});
  assign(lastCommunityError_, std::nullopt);
}

void MockAgentService::logoutAccount() { assign(account_, std::nullopt); }
void MockAgentService::deleteAccount() { assign(account_, std::nullopt); }

void MockAgentService::publishWorkflowToGallery(const std::string& workflowId) {
  if (!account_) return;
  auto found = std::ranges::find(workflows_, workflowId, &WorkflowSnapshot::id);
  if (found == workflows_.end()) return;
  auto posts = galleryPosts_;
  // The creator is the signed-in account's id, the value blockGalleryCreator compares, and the
  // post goes to the front of the list.
  posts.insert(posts.begin(), kit::GalleryPost{randomUuid().text(), account_->id, account_->displayName, found->name(),
                                               "Published from this Mac.", Clock::now()});
  assign(galleryPosts_, std::move(posts));
}

void MockAgentService::reportGalleryPost(const std::string& postId, kit::GalleryReportReason reason) {
  // The confirmation travels in the error field; the reported post stays in the gallery.
  assign(lastCommunityError_, "Reported " + postId + " as " + std::string(kit::label(reason)) + ".");
}

void MockAgentService::blockGalleryCreator(const std::string& creatorId) {
  auto kept = galleryPosts_;
  std::erase_if(kept, [&](const kit::GalleryPost& post) { return post.creatorID == creatorId; });
  assign(galleryPosts_, std::move(kept));
}

}  // namespace nurlo::ui
