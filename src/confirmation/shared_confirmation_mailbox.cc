#include "confirmation/shared_confirmation_mailbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <strings.h>

#include "platform/clock.h"
#include "security/emergency_stop.h"
#include "session/process_identity.h"
#include "support/file_io.h"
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
  for (const auto& name : FileIO::entryNames(folder())) {
    const std::string path = folder() + "/" + name;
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

bool askerEnded(const nlohmann::json& record) {
  auto pid = record.find("askerPid");
  // A request written before askers were named is taken at its word, as is
  // one naming no process there could be.
  if (pid == record.end() || !pid->is_number_unsigned()) return false;
  const uint64_t value = pid->get<uint64_t>();
  if (value < 1 || value > uint64_t{std::numeric_limits<int32_t>::max()}) return false;
  std::optional<uint64_t> started;
  if (auto start = record.find("askerStartTime"); start != record.end() && start->is_number_unsigned()) {
    started = start->get<uint64_t>();
  }
  return ProcessIdentity::ended(static_cast<pid_t>(value), started);
}

// The readable requests of the folder with what each file holds, in listing
// order.
std::vector<std::pair<ConfirmationRequest, nlohmann::json>> requests() {
  std::vector<std::pair<ConfirmationRequest, nlohmann::json>> found;
  for (const auto& name : FileIO::entryNames(folder())) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.substr(dot + 1) != "json") continue;
    auto contents = FileIO::readOwned(folder() + "/" + name);
    if (!contents) continue;
    auto parsed = JsonReader::read(*contents).value_or(nlohmann::json::value_t::discarded);
    ConfirmationRequest request;
    try {
      request = parsed.get<ConfirmationRequest>();
    } catch (const nlohmann::json::exception&) {
      continue;
    }
    found.emplace_back(std::move(request), std::move(parsed));
  }
  return found;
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

void publish(const ConfirmationRequest& request) {
  const std::string path = requestPath(request.id);
  if (path.empty()) return;
  std::string encoded;
  try {
    nlohmann::json record(request);
    nameAsker(record);
    encoded = sortedCompact(record);
  } catch (...) {
    return;
  }
  FileIO::ensureDirectory(folder(), 0700);
  pruneExpired(std::chrono::system_clock::now());
  // The stale answer goes before the question becomes visible: removed after,
  // it could take with it an answer given to the new question.
  FileIO::remove(answerPath(request.id));
  FileIO::writeAtomically(path, encoded, 0600);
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

std::vector<ConfirmationRequest> pending(std::chrono::system_clock::time_point now) {
  pruneExpired(now);
  // Expiries are whole seconds: one in the current second has not passed yet.
  const auto currentSecond = std::chrono::floor<std::chrono::seconds>(now);
  std::vector<ConfirmationRequest> open;
  for (auto& [request, record] : requests()) {
    if (ownedFileExists(answerPath(request.id))) continue;
    if (request.expiresAt < currentSecond) continue;
    if (askerEnded(record)) continue;
    open.push_back(std::move(request));
  }
  std::stable_sort(open.begin(), open.end(),
                   [](const ConfirmationRequest& a, const ConfirmationRequest& b) { return a.expiresAt < b.expiresAt; });
  return open;
}

std::vector<std::string> abandoned() {
  std::vector<std::string> ids;
  for (const auto& [request, record] : requests()) {
    if (askerEnded(record)) ids.push_back(request.id);
  }
  return ids;
}

}  // namespace nurlo::SharedConfirmationMailbox
