#include "confirmation/confirmation_service.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>

#include "config/server_config.h"
#include "confirmation/confirmation_attention.h"
#include "confirmation/confirmation_ui_broker.h"
#include "confirmation/shared_confirmation_mailbox.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "security/emergency_stop.h"
#include "security/path_canonicalization.h"
#include "session/persistent_grants.h"
#include "session/runtime_presence.h"
#include "session/runtime_store.h"
#include "session/session_manager.h"
#include "support/folder_problem.h"
#include "support/warn.h"
#include "support/worker_pool.h"

namespace nurlo {
namespace {

constexpr double shortestWait = 0.05;

// The configuration file whose policy.confirmation is read: the one that set
// the mode, else the one the settings came from, else the default. Whole, as
// the advice reaches a client whose working folder is not this one; the
// name of the variable that gave the excluded tools is no path and stays.
std::string fileInForce(const ServerConfig& config) {
  if (!config.confirmationSetBy.empty() && config.confirmationSetBy != "QORVEL_CONFIRM") {
    return PathCanonicalization::absoluteForm(config.confirmationSetBy);
  }
  if (config.source == "QORVEL_EXCLUDE_TOOLS") return config.source;
  return PathCanonicalization::absoluteForm(config.source != "defaults" ? config.source : ServerConfig::configURL());
}

double timeoutFor(const ConfirmationRequest& request, const PolicySettings& policy) {
  const double remaining =
      std::chrono::duration<double>(request.expiresAt - std::chrono::system_clock::now()).count();
  return std::max(remaining > 0 ? remaining : policy.confirmationTimeout, shortestWait);
}

constexpr const char* kNoApplication =
    " No Nurlo app is running: start it with `nurlo`, or see docs/CONFIGURATION.md (policy.confirmation).";

// A worker's question is answered only in the application; the client that
// called the tool sees nothing while it waits, so the user is told here.
void announceWait(const ConfirmationRequest& request, double timeout) {
  std::string title = request.title;
  for (char& c : title)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  const long seconds = std::max(1L, std::lround(timeout));
  warn("waiting up to " + std::to_string(seconds) + " s for your answer to \"" + title + "\" in the Nurlo app." +
       ConfirmationService::noApplicationNote());
}

// Wakes the application, which lists the mailbox and shows the question.
void postAttention() { platform().notifications().post(ConfirmationAttention::notificationName, ""); }
void postWithdrawn() { platform().notifications().post(ConfirmationAttention::withdrawnName, ""); }

void applyChoice(const ConfirmationRequest& request, const SharedConfirmationMailbox::Waited& waited) {
  const bool recordable = request.grantable && !request.grantToken.starts_with("once:");
  switch (waited.choice) {
    case ConfirmationChoice::emergencyStop:
      // A stop found on was tripped elsewhere, with nobody answering the
      // question: the line names where, as the call's refusal does.
      EmergencyStop::shared().trip(waited.stopFoundOn ? "keyboard shortcut or Nurlo app, while a question waited"
                                                      : "confirmation dialog");
      break;
    case ConfirmationChoice::allowSession:
      if (recordable) SessionManager::shared().addGrant(request.grantToken, request.sessionID);
      break;
    case ConfirmationChoice::persist:
      if (recordable) {
        SessionManager::shared().addGrant(request.grantToken, request.sessionID);
        if (request.persistable) PersistentGrants::shared().add(request.grantToken);
      }
      break;
    case ConfirmationChoice::allowOnce:
    case ConfirmationChoice::deny:
    case ConfirmationChoice::expired:
      break;
  }
}

}  // namespace

ConfirmationService& ConfirmationService::shared() {
  static ConfirmationService* service = [] {
    auto* created = new ConfirmationService();
    RuntimeStore::setPendingConfirmationsSource([created] { return created->pending(); });
    return created;
  }();
  return *service;
}

std::string ConfirmationService::noApplicationNote() {
  if (ConfirmationUIBroker::shared().isActive()) return "";
  const auto servers = RuntimePresence::runningServers();
  const bool application = std::ranges::any_of(
      servers, [](const auto& server) { return server.role == RuntimePresence::Role::application; });
  return application ? "" : kNoApplication;
}

std::optional<std::string> ConfirmationService::nobodyToAsk(const std::string& what) {
  if (activeConfig().policy.confirmationMode != ConfirmationMode::prompt) return std::nullopt;
  const auto servers = RuntimePresence::runningServers();
  const auto application = [](const RuntimePresence::Server& server) {
    return server.role == RuntimePresence::Role::application;
  };
  bool windowless;
  if (ConfirmationUIBroker::shared().isActive()) {
    // The application asks in its own windows: only its own marker, written
    // once it serves, can say it has none.
    const int32_t self = static_cast<int32_t>(::getpid());
    windowless = std::ranges::any_of(servers, [&](const auto& server) {
      return application(server) && server.pid == self && !server.windows;
    });
    if (!windowless) return std::nullopt;
  } else {
    if (std::ranges::any_of(servers, [&](const auto& server) { return application(server) && server.windows; })) {
      return std::nullopt;
    }
    windowless = std::ranges::any_of(servers, application);
  }
  // The setting to change is the one in force: QORVEL_CONFIRM stands over
  // any file, and a file named by --config or QORVEL_CONFIG over the default.
  const ServerConfig config = activeConfig();
  const std::string setting =
      config.confirmationSetBy == "QORVEL_CONFIRM"
          ? "QORVEL_CONFIRM, which says prompt,"
          : "policy.confirmation in " + FolderProblem::shown(fileInForce(config));
  const std::string unasked = " To go on without being asked, set " + setting +
                              " to \"allow\" (such calls then run) or \"deny\" (they are refused); see "
                              "docs/CONFIGURATION.md.";
  // An app that runs without a display is the one to ask: starting another
  // would not help, so only the setting is offered.
  if (windowless) {
    return "The Nurlo app runs without a display, so it cannot show the question, and nobody was asked: " + what +
           " needs your confirmation." + unasked;
  }
  const std::string theApp = "the app (`nurlo` with no arguments, on a display) and call again.";
  // Where no marker can be read, no app is seen, whether one runs or not:
  // both things in the way are said, the folder first.
  if (auto unput = SharedConfirmationMailbox::unreachable()) {
    return "The question could not be put where the Nurlo app reads it: " + unput->why +
           ", and no running app could be seen there either. Nobody was asked about " + what +
           ", and nothing was done. " + unput->todo + " If no app runs, start " + theApp + unasked;
  }
  return "No Nurlo app is running to show the question, and nobody was asked: " + what +
         " needs your confirmation. Start " + theApp + unasked;
}

std::string ConfirmationService::unputRefusal(const SharedConfirmationMailbox::Unput& unput, const std::string& what) {
  return "The question could not be put where the Nurlo app reads it: " + unput.why + ". Nobody was asked about " +
         what + ", and nothing was done. " + unput.todo;
}

std::optional<std::string> ConfirmationService::deniedByMode(const std::string& what) {
  const ServerConfig config = activeConfig();
  if (config.policy.confirmationMode != ConfirmationMode::deny) return std::nullopt;
  const std::string said = "Confirmations are set to deny, so " + what + " was refused without asking anyone. ";
  // Unset, QORVEL_CONFIRM would leave the mode to a file that may deny too.
  if (config.confirmationSetBy == "QORVEL_CONFIRM") {
    return said + "To be asked instead, set QORVEL_CONFIRM to \"prompt\" (it says deny).";
  }
  return said + "To be asked instead, set policy.confirmation to \"prompt\" in " + fileInForce(config) + ".";
}

std::vector<ConfirmationRequest> ConfirmationService::pending() const {
  MutexLock guard(lock_);
  std::vector<ConfirmationRequest> requests;
  for (const auto& [id, request] : pending_) requests.push_back(request);
  return requests;
}

void ConfirmationService::withdrawAll() {
  {
    MutexLock guard(publishing_);
    withdrawn_ = true;
  }
  std::vector<std::string> ids;
  {
    MutexLock guard(lock_);
    for (const auto& [id, request] : pending_) ids.push_back(id);
  }
  if (ids.empty()) return;
  for (const std::string& id : ids) SharedConfirmationMailbox::finish(id);
  if (!ConfirmationUIBroker::shared().isActive()) postWithdrawn();
}

void ConfirmationService::setPending(const ConfirmationRequest& request, bool waiting) {
  {
    MutexLock guard(lock_);
    if (waiting) pending_[request.id] = request;
    else pending_.erase(request.id);
  }
  RuntimeStore::shared().noteConfirmationsChanged();
}

ConfirmationChoice ConfirmationService::request(const ConfirmationRequest& request, std::stop_token stop) {
  return ask(request, platform().clock(), std::move(stop)).choice;
}

ConfirmationChoice ConfirmationService::request(const ConfirmationRequest& request, Clock& clock,
                                                std::stop_token stop) {
  return ask(request, clock, std::move(stop)).choice;
}

ConfirmationService::Outcome ConfirmationService::ask(const ConfirmationRequest& request, std::stop_token stop,
                                                      std::stop_token askerGone) {
  return ask(request, platform().clock(), std::move(stop), std::move(askerGone));
}

ConfirmationService::Outcome ConfirmationService::ask(const ConfirmationRequest& request, Clock& clock,
                                                      std::stop_token stop, std::stop_token askerGone) {
  setPending(request, true);
  const PolicySettings policy = activeConfig().policy;
  const double timeout = timeoutFor(request, policy);

  if (policy.confirmationMode != ConfirmationMode::prompt) {
    setPending(request, false);
    return {policy.confirmationMode == ConfirmationMode::allow ? ConfirmationChoice::allowOnce
                                                               : ConfirmationChoice::deny};
  }

  // The question may stand for minutes: the call steps aside from the
  // threads other calls need, or is refused, unasked, when too many
  // questions wait already (however many other calls wait).
  std::optional<WorkerPool::Waiting> waiting;
  try {
    waiting.emplace(WorkerPool::Waiting::Length::question);
  } catch (...) {
    setPending(request, false);
    throw;
  }
  // Nobody is left to take the answer once the asker has gone: the wait
  // ends as a stop ends it, and an answer that came meanwhile is no one's.
  std::stop_source leaving;
  std::stop_callback connectionGone(waiting->askerGone(), [&leaving] { leaving.request_stop(); });
  std::stop_callback callerGone(askerGone, [&leaving] { leaving.request_stop(); });
  const std::stop_token gone = leaving.get_token();
  std::stop_source ended;
  std::stop_callback onStop(stop, [&ended] { ended.request_stop(); });
  std::stop_callback onGone(gone, [&ended] { ended.request_stop(); });
  if (gone.stop_requested()) {
    waiting.reset();
    setPending(request, false);
    Outcome unasked{ConfirmationChoice::expired, false, true};
    unasked.notPut = true;
    return unasked;
  }
  auto& broker = ConfirmationUIBroker::shared();
  bool published = false;
  std::expected<void, SharedConfirmationMailbox::Unput> written;
  {
    MutexLock guard(publishing_);
    if (!withdrawn_) {
      written = SharedConfirmationMailbox::publish(request);
      published = true;
    }
  }
  // The process is taking its questions back to end: one published now
  // would outlast it, a card on screen that nobody waits on.
  if (!published) {
    waiting.reset();
    setPending(request, false);
    return {.choice = ConfirmationChoice::expired, .notPut = true};
  }
  // A worker's question reaches the user only through the mailbox: one not
  // written there would be waited out and read as lapsed, though nobody saw
  // it. The application asks its own in its windows, written or not.
  if (!written && !broker.isActive()) {
    waiting.reset();
    SharedConfirmationMailbox::finish(request.id);
    setPending(request, false);
    Outcome unasked{ConfirmationChoice::expired};
    unasked.unput = written.error();
    return unasked;
  }
  postAttention();
  if (!broker.isActive()) announceWait(request, timeout);
  // A trip in this process ends the question at once, as it cancels the
  // running calls: nothing asked before the stop may be allowed after it.
  // The cancel function may still run once the wait is over, so it holds
  // only what it shares.
  // A process ending on a stop signal stops its calls the same way; its
  // questions are then withdrawn, as its asker is going, and trip nothing.
  auto tripped = std::make_shared<std::atomic<bool>>(false);
  auto exiting = std::make_shared<std::atomic<bool>>(false);
  const std::string work = "question-" + request.id;
  EmergencyStop::shared().registerWork(work, [tripped, exiting, ended]() mutable {
    (EmergencyStop::shared().stoppedForExit() ? exiting : tripped)->store(true);
    ended.request_stop();
  });
  SharedConfirmationMailbox::Waited waited{ConfirmationChoice::expired};
  if (broker.isActive()) {
    const ConfirmationChoice choice = broker.wait(request, timeout, clock, ended.get_token());
    // The application answers no question with the stop: it came on meanwhile.
    waited = {choice, choice == ConfirmationChoice::emergencyStop};
  } else {
    waited = SharedConfirmationMailbox::waitForAnswer(request.id, timeout, clock, ended.get_token());
  }
  EmergencyStop::shared().finishWork(work);
  const bool wentAway = gone.stop_requested() || exiting->load();
  std::optional<ConfirmationChoice> answerAfterGone;
  if (wentAway) {
    // An answer given up to a poll before the asker went, not yet read:
    // the user's, though nothing is done with it.
    const auto given = [](ConfirmationChoice choice) {
      return choice != ConfirmationChoice::expired && choice != ConfirmationChoice::emergencyStop;
    };
    if (given(waited.choice)) answerAfterGone = waited.choice;
    else if (auto answer = SharedConfirmationMailbox::readAnswer(request.id); answer && given(*answer)) {
      answerAfterGone = answer;
    }
    waited = {ConfirmationChoice::expired};
  } else if (tripped->load() && !stop.stop_requested()) {
    waited = {ConfirmationChoice::emergencyStop, true};
  }
  // The question waits no more: its place is free before its card goes.
  waiting.reset();
  SharedConfirmationMailbox::finish(request.id);
  // The application hears of a question it holds itself through its store.
  if (!broker.isActive()) postWithdrawn();
  applyChoice(request, waited);
  setPending(request, false);
  return {waited.choice, waited.stopFoundOn, wentAway, answerAfterGone};
}

}  // namespace nurlo
