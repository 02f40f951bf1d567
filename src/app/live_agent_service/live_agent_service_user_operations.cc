// What the screens ask of the server state, the permissions, the workflows,
// the assistant and the local account and gallery. Each runs on the main
// thread and, where it changes state, publishes before it returns.
#include <algorithm>
#include <unordered_set>

#include "app/live_agent_service/live_agent_service.h"
#include "assistant/on_device_assistant.h"
#include "community/account_vault.h"
#include "community/gallery_catalog.h"
#include "platform/speech_recognition.h"
#include "platform/workspace.h"
#include "support/main_queue.h"
#include "support/unicode_text.h"

namespace nurlo {
namespace {

constexpr const char* kSpeechPane = "x-apple.systempreferences:com.apple.preference.security?Privacy_SpeechRecognition";

// No lifetime stays no lifetime, so the bridge can tell that case from the three named ones. The
// return after the switch covers a value outside the enumerators.
std::optional<std::string> lifetimeText(std::optional<kit::Grant::Lifetime> lifetime) {
  if (!lifetime) return std::nullopt;
  switch (*lifetime) {
    case kit::Grant::Lifetime::once:
      return "once";
    case kit::Grant::Lifetime::session:
      return "session";
    case kit::Grant::Lifetime::persistent:
      return "persistent";
  }
  return std::nullopt;
}

}  // namespace

// The bridge is changed first and refresh() then publishes what its snapshot says, so the screens
// show the state the bridge reports, not the value asked for. The other setters here keep the same
// order.
void LiveAgentService::setCompactReadTextEnabled(bool enabled) {
  deps_.bridge->setCompactReadText(enabled);
  refresh();
}

void LiveAgentService::setAutoAcceptCookiesEnabled(bool enabled) {
  deps_.bridge->setAutoAcceptCookies(enabled);
  refresh();
}


void LiveAgentService::pause() {
  deps_.bridge->pause();
  refresh();
}

// Decides by the status the last refresh published. After an emergency stop the bridge is reset
// before it is resumed; from any other status it is only resumed.
void LiveAgentService::resume() {
  if (status_ == kit::AgentStatus::emergencyStopped) deps_.bridge->resetEmergencyStop();
  deps_.bridge->resume();
  refresh();
}

// The session's id is not used: the bridge's call takes none and is not limited to one session.
void LiveAgentService::endSession(const kit::Uuid&) {
  deps_.bridge->endSessions();
  refresh();
}

void LiveAgentService::emergencyStop() {
  deps_.bridge->emergencyStop();
  refresh();
}

void LiveAgentService::answer(const kit::ConfirmationRequest& request, std::optional<kit::Grant::Lifetime> lifetime) {
  deps_.bridge->answer(request.id.text(), lifetimeText(lifetime));
  refresh();
}

// Chooses by the row's id. A row with none of the three known ids opens its settings address if it
// has one; otherwise only the refresh happens.
void LiveAgentService::requestSystemPermission(const kit::SystemPermission& permission) {
  if (permission.id == "ax") {
    deps_.bridge->requestAccessibilityPermission();
  } else if (permission.id == "screen") {
    deps_.bridge->requestScreenRecordingPermission();
  } else if (permission.id == "speech") {
    // The answer comes on a thread of the platform's; the row follows it
    // from the next refresh, which reads the status anew.
    Self self = self_;
    // The callback holds a handle that must be locked, not the service itself, since the answer
    // may come after the service is gone. The lock is taken inside the posted job, on the main
    // thread, where refresh() has to run.
    deps_.speech->requestAuthorization([self](SpeechAuthorizationStatus) {
      MainQueue::post([self] {
        if (auto service = self.lock()) (*service)->refresh();
      });
    });
  } else if (permission.settingsURL) {
    deps_.workspace->openURL(*permission.settingsURL);
  }
  // For speech this may run before the user has answered; the posted refresh above picks up the
  // answer.
  refresh();
}

// Changes no state, so there is no refresh. Any id other than the two named goes to the general
// privacy settings.
void LiveAgentService::openSystemSettings(const kit::SystemPermission& permission) {
  if (permission.id == "speech") deps_.workspace->openURL(kSpeechPane);
  else if (permission.id == "screen") deps_.bridge->openScreenRecordingSettings();
  else deps_.bridge->openPrivacySettings();
}

void LiveAgentService::sendOnDeviceAssistant(const std::string& text) { deps_.assistant->send(text); }

// ---- workflows

void LiveAgentService::runWorkflow(const std::string& id) { deps_.bridge->runWorkflow(id); }

void LiveAgentService::acceptPendingWorkflow(const std::string& id) {
  deps_.bridge->acceptPendingWorkflow(id);
  refresh();
}

void LiveAgentService::discardPendingWorkflow(const std::string& id) {
  deps_.bridge->discardPendingWorkflow(id);
  refresh();
}

// The bridge takes the kind as text; the start and the interval pass through unchanged, absent
// ones included.
void LiveAgentService::setWorkflowSchedule(const std::string& id, kit::WorkflowScheduleKind kind,
                                           std::optional<std::chrono::system_clock::time_point> startAt,
                                           std::optional<double> every) {
  deps_.bridge->setWorkflowSchedule(id, std::string(kit::toString(kind)), startAt, every);
  refresh();
}

// A name of nothing but blanks is dropped before the bridge is called, so the old name stays.
// Otherwise the trimmed form is what gets stored: "  Daily report " is sent as "Daily report".
void LiveAgentService::renameWorkflow(const std::string& id, const std::string& name) {
  const std::string trimmed = UnicodeText::trimmed(name);
  if (trimmed.empty()) return;
  deps_.bridge->renameWorkflow(id, trimmed);
  refresh();
}

void LiveAgentService::deleteWorkflow(const std::string& id) {
  deps_.bridge->deleteWorkflow(id);
  refresh();
}

void LiveAgentService::setWorkflowArgument(const std::string& id, int64_t step, const std::string& key,
                                           const std::string& value) {
  deps_.bridge->setWorkflowArgument(id, step, key, value);
  refresh();
}

void LiveAgentService::moveWorkflowStep(const std::string& id, int64_t step, int64_t to) {
  deps_.bridge->moveWorkflowStep(id, step, to);
  refresh();
}

void LiveAgentService::deleteWorkflowStep(const std::string& id, int64_t step) {
  deps_.bridge->deleteWorkflowStep(id, step);
  refresh();
}

// Looks the ids up in the activity published by the last refresh. An id no longer listed there is
// skipped, and one given twice counts once, because the ids become a set.
void LiveAgentService::createWorkflowFromActivity(const std::vector<kit::Uuid>& entries,
                                                  const std::optional<std::string>& name) {
  const std::unordered_set<kit::Uuid> wanted(entries.begin(), entries.end());
  // The timeline is newest first; walking it backwards keeps calls made in
  // the same instant in the order they were made.
  std::vector<kit::ActivityEntry> chosen;
  for (auto entry = activity_.rbegin(); entry != activity_.rend(); ++entry) {
    if (wanted.contains(entry->id)) chosen.push_back(*entry);
  }
  // The sort must be stable to keep that order. With A at 5 and then B and C both at 7, the
  // timeline reads C, B, A; the backward walk gives A, B, C, and equal times leave B before C.
  std::ranges::stable_sort(chosen, {}, &kit::ActivityEntry::at);
  // With no entry left to use, neither the bridge nor refresh() is called.
  if (chosen.empty()) return;
  std::vector<std::string> tools;
  std::vector<std::string> captureIds;
  std::vector<std::chrono::system_clock::time_point> timestamps;
  for (const kit::ActivityEntry& entry : chosen) {
    tools.push_back(entry.tool);
    // A missing capture id becomes an empty string instead of being left out, so that index i
    // means the same call in all three lists.
    captureIds.push_back(entry.captureId.value_or(""));
    timestamps.push_back(entry.at);
  }
  deps_.bridge->createWorkflowFromActivity(name, tools, captureIds, timestamps);
  refresh();
}

// Merging needs at least two ids; with fewer, nothing is called or published.
void LiveAgentService::mergeWorkflows(const std::vector<std::string>& ids, const std::optional<std::string>& name) {
  if (ids.size() < 2) return;
  deps_.bridge->mergeWorkflows(ids, name);
  refresh();
}

// ---- account and gallery

void LiveAgentService::settleCommunity(std::optional<std::string> error) {
  // The error is set before the refresh, which flushes the changes at its end, so the message goes
  // out together with the new account and posts. Passing no error clears the previous message.
  publish(lastCommunityError_, std::move(error));
  refresh();
}

// Registering and signing in compute a password digest, a few tenths of a
// second of work by design: off the main thread, which goes on refreshing
// the dashboard meanwhile. The vault keeps itself consistent across threads.
void LiveAgentService::registerAccount(const std::string& displayName, const std::string& email,
                                       const std::string& password) {
  // The job captures its own copies of the texts and of the vault pointer, and not the service.
  // Only the second function touches the service, which it receives as an argument.
  inBackground([vault = deps_.vault, displayName, email,
                password] { return vault->registerAccount(displayName, email, password); },
               [](LiveAgentService& service, std::expected<kit::AccountSnapshot, AccountVaultError> registered) {
                 // Success turns into no error, which clears an older message; failure carries the
                 // vault's own text.
                 service.settleCommunity(registered ? std::nullopt : std::optional(registered.error().message()));
               });
}

// Takes the same path as registering: the vault works in the background and the outcome is settled
// on the service.
void LiveAgentService::loginAccount(const std::string& email, const std::string& password) {
  inBackground([vault = deps_.vault, email, password] { return vault->login(email, password); },
               [](LiveAgentService& service, std::expected<kit::AccountSnapshot, AccountVaultError> signedIn) {
                 service.settleCommunity(signedIn ? std::nullopt : std::optional(signedIn.error().message()));
               });
}

void LiveAgentService::logoutAccount() {
  deps_.vault->logout();
  settleCommunity(std::nullopt);
}

void LiveAgentService::deleteAccount() {
  // With nobody signed in there are no posts to remove, and the vault's own answer to the deletion
  // below is what gets reported.
  if (auto current = deps_.vault->snapshot()) {
    // The posts go first: an account whose posts could not be removed stays,
    // so the user can try again rather than leave posts nobody owns.
    if (auto removed = deps_.gallery->deletePosts(current->id); !removed) {
      // Returning here is what keeps the account: deleteCurrent() is not reached.
      settleCommunity(removed.error().message);
      return;
    }
  }
  auto deleted = deps_.vault->deleteCurrent();
  settleCommunity(deleted ? std::nullopt : std::optional(deleted.error().message()));
}

// Each way out goes through settleCommunity(), so a refusal shows its message and a success clears
// the last one. The account is checked first, since the post is published under it.
void LiveAgentService::publishWorkflowToGallery(const std::string& workflowId) {
  const auto current = deps_.vault->snapshot();
  if (!current) {
    settleCommunity("Create an account before publishing.");
    return;
  }
  // Searches the published list of accepted workflows; pending ones are kept in a separate list
  // and are not found here.
  const auto workflow = std::ranges::find(workflows_, workflowId, &kit::WorkflowSnapshot::id);
  if (workflow == workflows_.end()) {
    settleCommunity("That workflow is no longer on this Mac.");
    return;
  }
  std::string body;
  for (size_t i = 0; i < workflow->steps().size(); ++i) {
    // The arrow goes before every step but the first: "Open Mail" and "Click Send" become "Open
    // Mail → Click Send". A workflow without steps gives an empty body.
    if (i > 0) body += " \u2192 ";
    body += workflow->steps()[i].plainLanguage;
  }
  auto published = deps_.gallery->publish(workflow->name(), body, *current);
  settleCommunity(published ? std::nullopt : std::optional(published.error().message));
}

// The refresh inside settleCommunity() reads the visible posts again, so whatever the report
// changes there shows at once. Blocking a creator works the same way.
void LiveAgentService::reportGalleryPost(const std::string& postId, kit::GalleryReportReason reason) {
  auto reported = deps_.gallery->report(postId, reason);
  settleCommunity(reported ? std::nullopt : std::optional(reported.error().message));
}

void LiveAgentService::blockGalleryCreator(const std::string& creatorId) {
  auto blocked = deps_.gallery->block(creatorId);
  settleCommunity(blocked ? std::nullopt : std::optional(blocked.error().message));
}

}  // namespace nurlo
