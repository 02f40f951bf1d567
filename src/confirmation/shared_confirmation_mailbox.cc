#include "confirmation/shared_confirmation_mailbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <strings.h>

#include "confirmation/mailbox_request_cache.h"
#include "platform/clock.h"
#include "security/emergency_stop.h"
#include "session/process_identity.h"
#include "support/file_io.h"
#include "support/folder_problem.h"
#include "support/iso8601.h"
#include "support/json_reader.h"
#include "support/json_text.h"
#include "support/user_paths.h"

namespace nurlo::SharedConfirmationMailbox {
namespace {

// Compact, keys in ascending order compared without regard to case, "/"
// escaped: the layout both kinds of mailbox file share.
std::string sortedCompact(const nlohmann::json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
    const int folded = ::strcasecmp(a.c_str(), b.c_str());
    return folded != 0 ? folded < 0 : a < b;
  });
  std::string out = "{";
  for (const auto& key : keys) {
    if (out.size() > 1) out += ',';
    out += JsonText::compact(nlohmann::json(key)) + ":" + JsonText::compact(object.at(key));
  }
  return out + "}";
}

// Only files of this user count: another user cannot answer for us.
bool ownedFileExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

void pruneExpired(std::chrono::system_clock::time_point now) {
  const auto cutoff = now - sweepAge;
  const std::string where = folder();
  for (const auto& name : FileIO::entryNames(where)) {
    const std::string path = where + "/" + name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) continue;  // unreadable date: counts as the cutoff, stays
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(info.st_mtim.tv_sec) +
                                                                        std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    if (modified < cutoff) ::unlink(path.c_str());
  }
}

// The request names the process that asks (and when it started, which a
// later process given the same id does not share), so a reader can tell a
// question whose asker has gone: nobody waits for its answer.
void nameAsker(nlohmann::json& record) {
  record["askerPid"] = static_cast<int64_t>(::getpid());
  if (auto started = ProcessIdentity::startTime(::getpid())) record["askerStartTime"] = *started;
}

// What the user can do about what kept a question from the folder. The
// application keeps the runtime folder and the mailbox standing, so
// something else at their paths is gone within a second while it runs.
Unput unputFor(const FolderProblem::Found& problem) {
  using Kind = FolderProblem::Found::Kind;
  switch (problem.kind) {
    case Kind::notAFolder:
      // Only the folders made for workers are the app's to clear: ~/.nurlo
      // holds the user's settings, and is theirs to move.
      if (problem.path != FolderProblem::shown(folder()) &&
          problem.path != FolderProblem::shown(UserPaths::runtimeDirectory())) {
        return {problem.words, "Move it out of the way, and call again."};
      }
      return {problem.words,
              "The Nurlo app, while it runs, moves it aside and makes the folder anew within a second: call again "
              "then, or move it out of the way yourself."};
    case Kind::noPermission:
      return {problem.words, "Give yourself write permission there (chmod u+rwx " + problem.path + ") and call again."};
    case Kind::other:
      break;
  }
  return {problem.words, "Mend that (free some room on the disk, say) and call again."};
}

// The folder's readable requests, each read once for as long as its file
// stays as it was.
std::vector<MailboxRequestCache::Found> requests(std::chrono::system_clock::time_point now) {
  return MailboxRequestCache::shared().look(folder(), now);
}

}  // namespace

std::string folder() { return UserPaths::runtimeDirectory() + "/confirmations"; }

std::string requestPath(const std::string& id) {
  const std::string canonical = ConfirmationID::canonical(id);
  return canonical.empty() ? std::string() : folder() + "/" + canonical + ".json";
}

std::string answerPath(const std::string& id) {
  const std::string canonical = ConfirmationID::canonical(id);
  return canonical.empty() ? std::string() : folder() + "/" + canonical + ".answer";
}

std::expected<void, Unput> publish(const ConfirmationRequest& request) {
  const Unput unwritten{"the question could not be written down as a file",
                        "Call again; should it happen again, the request holds what nurlo cannot write."};
  const std::string path = requestPath(request.id);
  if (path.empty()) return std::unexpected(unwritten);
  std::string encoded;
  try {
    nlohmann::json record(request);
    nameAsker(record);
    encoded = sortedCompact(record);
  } catch (...) {
    return std::unexpected(unwritten);
  }
  FileIO::ensureDirectory(folder(), 0700);
  pruneExpired(std::chrono::system_clock::now());
  // The stale answer goes before the question becomes visible: removed after,
  // it could take with it an answer given to the new question.
  FileIO::remove(answerPath(request.id));
  if (FileIO::writeAtomically(path, encoded, 0600)) return {};
  return std::unexpected(unputFor(FolderProblem::ofWrite(UserPaths::home(), folder(), errno)));
}

std::optional<Unput> unreachable() {
  // From the home folder: a file at ~/.nurlo is what is in the way, not the
  // folder below it that cannot be looked at.
  auto problem = FolderProblem::along(UserPaths::home(), folder());
  if (!problem) return std::nullopt;
  return unputFor(*problem);
}

std::optional<ConfirmationChoice> readAnswer(const std::string& id) {
  const std::string path = answerPath(id);
  if (path.empty()) return std::nullopt;
  auto contents = FileIO::readOwned(path);
  if (!contents) return std::nullopt;
  auto answer = JsonReader::read(*contents).value_or(nlohmann::json::value_t::discarded);
  if (!answer.is_object()) return std::nullopt;
  auto at = answer.find("at");
  auto choice = answer.find("choice");
  if (at == answer.end() || !at->is_string() || !Iso8601::parse(at->get_ref<const std::string&>())) return std::nullopt;
  if (choice == answer.end() || !choice->is_string()) return std::nullopt;
  return confirmationChoiceFrom(choice->get_ref<const std::string&>());
}

Waited waitForAnswer(const std::string& id, double timeoutSeconds, Clock& clock, std::stop_token stop) {
  const auto deadline =
      clock.now() + std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(timeoutSeconds));
  while (clock.now() < deadline) {
    if (stop.stop_requested()) return {ConfirmationChoice::expired};
    if (EmergencyStop::shared().isActive()) return {ConfirmationChoice::emergencyStop, true};
    if (auto answer = readAnswer(id)) return {*answer};
    clock.sleepFor(pollInterval, stop);
  }
  if (stop.stop_requested()) return {ConfirmationChoice::expired};
  return {readAnswer(id).value_or(ConfirmationChoice::expired)};
}

ConfirmationChoice wait(const std::string& id, double timeoutSeconds, Clock& clock, std::stop_token stop) {
  return waitForAnswer(id, timeoutSeconds, clock, std::move(stop)).choice;
}

void finish(const std::string& id) {
  const std::string request = requestPath(id);
  if (request.empty()) return;
  FileIO::remove(request);
  FileIO::remove(answerPath(id));
}

void submit(const std::string& id, ConfirmationChoice choice) {
  const std::string path = answerPath(id);
  if (path.empty()) return;
  const nlohmann::json answer = {{"at", Iso8601::format(std::chrono::system_clock::now())},
                                 {"choice", toString(choice)}};
  FileIO::ensureDirectory(folder(), 0700);
  FileIO::writeAtomically(path, sortedCompact(answer), 0600);
}

std::vector<std::shared_ptr<const ConfirmationRequest>> pendingShared(std::chrono::system_clock::time_point now) {
  // By what the reader knows of the folder: the application lists it at each
  // refresh, and a sweep that listed it would cost what it holds.
  MailboxRequestCache::shared().sweep(folder(), now - sweepAge);
  // Expiries are whole seconds: one in the current second has not passed yet.
  const auto currentSecond = std::chrono::floor<std::chrono::seconds>(now);
  std::vector<std::shared_ptr<const ConfirmationRequest>> open;
  for (auto& found : requests(now)) {
    if (found.askerEnded || found.request->expiresAt < currentSecond) continue;
    if (ownedFileExists(answerPath(found.request->id))) continue;
    open.push_back(std::move(found.request));
  }
  std::ranges::stable_sort(open, {}, [](const auto& request) { return request->expiresAt; });
  return open;
}

std::vector<ConfirmationRequest> pending(std::chrono::system_clock::time_point now) {
  std::vector<ConfirmationRequest> open;
  for (const auto& request : pendingShared(now)) open.push_back(*request);
  return open;
}

std::vector<std::string> abandoned() {
  std::vector<std::string> ids;
  for (const auto& found : requests(std::chrono::system_clock::now())) {
    if (found.askerEnded) ids.push_back(found.request->id);
  }
  return ids;
}

uint64_t abandonments() { return MailboxRequestCache::shared().endings(folder()); }

}  // namespace nurlo::SharedConfirmationMailbox
