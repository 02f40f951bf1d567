#include "confirmation/mailbox_request_cache.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

#include "session/process_identity.h"
#include "support/file_io.h"
#include "support/json_reader.h"

namespace nurlo {

namespace {

// Any change of an entry, or of what a file holds.
constexpr uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE |
                              IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// After these the watch no longer covers the folder at the path, or missed
// reports.
constexpr uint32_t kLost = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT | IN_Q_OVERFLOW;

std::optional<struct stat> statOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

}  // namespace

MailboxRequestCache& MailboxRequestCache::shared() {
  // Never destroyed: the application's watch may look while the process ends.
  static auto* cache = new MailboxRequestCache(FileIO::readOwned);
  return *cache;
}

MailboxRequestCache::MailboxRequestCache(Reader read) : read_(std::move(read)) {}

MailboxRequestCache::~MailboxRequestCache() { stopWatching(); }

void MailboxRequestCache::stopWatching() {
  if (watch_ >= 0) ::close(watch_);
  watch_ = -1;
}

std::optional<std::set<std::string>> MailboxRequestCache::changes() {
  if (watch_ >= 0) {
    // The watch follows the folder it was given wherever it goes: moved
    // aside, with the runtime folder or ~/.nurlo around it (which tells the
    // watch nothing), it is not where askers write.
    const auto now = statOf(folder_);
    if (!now || Identity{now->st_dev, now->st_ino} != watched_) stopWatching();
  }
  if (watch_ >= 0) {
    alignas(inotify_event) char buffer[4096];
    std::set<std::string> names;
    bool lost = false;
    for (;;) {
      const ssize_t got = ::read(watch_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      for (size_t at = 0; at + sizeof(inotify_event) <= static_cast<size_t>(got);) {
        inotify_event event;
        std::memcpy(&event, buffer + at, sizeof event);
        if (event.mask & kLost) lost = true;
        // A name is padded with nulls to the event's length.
        const char* name = buffer + at + sizeof(inotify_event);
        if (event.len > 0) names.emplace(name, ::strnlen(name, event.len));
        at += sizeof(inotify_event) + event.len;
      }
    }
    if (!lost) return names;
    stopWatching();
  }
  // Watched before the listing that follows, so that a change made while it
  // runs is reported to the next look. A folder not made yet (or one the
  // path names another each time it is asked) is listed at each look.
  const auto before = statOf(folder_);
  watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_ >= 0 && ::inotify_add_watch(watch_, folder_.c_str(), kChanges | IN_ONLYDIR | IN_DONT_FOLLOW) < 0) {
    stopWatching();
  }
  const auto after = statOf(folder_);
  if (!before || !after || before->st_dev != after->st_dev || before->st_ino != after->st_ino) {
    stopWatching();
  } else {
    watched_ = {after->st_dev, after->st_ino};
  }
  return std::nullopt;
}

MailboxRequestCache::Entry MailboxRequestCache::read(const std::string& path, const Stamp& stamp) const {
  Entry entry;
  entry.stamp = stamp;
  auto contents = read_(path);
  if (!contents) return entry;
  // Read as a client's message is, which it mostly is: its argument, of
  // any length, by the reader that takes it at a fraction of the cost.
  const auto parsed =
      JsonReader::parse(*contents, JsonReader::kDeepestOutside).value_or(nlohmann::json::value_t::discarded);
  contents.reset();  // a question's file can be megabytes: not kept beside what it holds
  try {
    entry.request = std::make_shared<const ConfirmationRequest>(parsed.get<ConfirmationRequest>());
  } catch (const nlohmann::json::exception&) {
    return entry;
  }
  // A request written before askers were named is taken at its word, as is
  // one naming no process there could be.
  if (auto pid = parsed.find("askerPid"); pid != parsed.end() && pid->is_number_unsigned()) {
    const uint64_t value = pid->get<uint64_t>();
    if (value >= 1 && value <= uint64_t{std::numeric_limits<int32_t>::max()}) entry.askerPid = static_cast<pid_t>(value);
  }
  if (auto start = parsed.find("askerStartTime"); start != parsed.end() && start->is_number_unsigned()) {
    entry.askerStartTime = start->get<uint64_t>();
  }
  return entry;
}

void MailboxRequestCache::update(const std::string& folder, std::chrono::system_clock::time_point now) {
  if (folder != folder_) {
    stopWatching();
    entries_.clear();
    unsettled_.clear();
    endings_ = 0;
    folder_ = folder;
  }
  if (auto changed = changes()) {
    changed->insert(unsettled_.begin(), unsettled_.end());
    for (const auto& name : *changed) refresh(name, now);
  } else {
    scan(now);
  }
  for (auto& [name, entry] : entries_) {
    if (!entry.request || !entry.askerPid || entry.askerEnded) continue;
    entry.askerEnded = ProcessIdentity::ended(*entry.askerPid, entry.askerStartTime);
    if (entry.askerEnded) ++endings_;
  }
}

std::vector<MailboxRequestCache::Found> MailboxRequestCache::look(const std::string& folder,
                                                                  std::chrono::system_clock::time_point now) {
  std::lock_guard guard(lock_);
  update(folder, now);
  std::vector<Found> found;
  for (const auto& [name, entry] : entries_) {
    if (entry.request) found.push_back({entry.request, entry.askerEnded});
  }
  return found;
}

uint64_t MailboxRequestCache::endings(const std::string& folder) {
  std::lock_guard guard(lock_);
  update(folder, std::chrono::system_clock::now());
  return endings_;
}

void MailboxRequestCache::sweep(const std::string& folder, std::chrono::system_clock::time_point cutoff) {
  std::lock_guard guard(lock_);
  update(folder, std::chrono::system_clock::now());
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.stamp.modified < cutoff.time_since_epoch()) {
      ::unlink((folder_ + "/" + it->first).c_str());
      unsettled_.erase(it->first);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

void MailboxRequestCache::refresh(const std::string& name, std::chrono::system_clock::time_point now) {
  const std::string path = folder_ + "/" + name;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    // What the folder no longer holds is forgotten: the cache is as large as it.
    entries_.erase(name);
    unsettled_.erase(name);
    return;
  }
  const Stamp stamp{info.st_dev, info.st_ino, info.st_size,
                    std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)};
  auto known = entries_.find(name);
  const bool same = known != entries_.end() && known->second.settled && known->second.stamp == stamp;
  if (same) {
    unsettled_.erase(name);
    return;
  }
  const size_t dot = name.rfind('.');
  // Only files of this user count: another user cannot ask in our name.
  const bool asks = dot != std::string::npos && name.substr(dot + 1) == "json" && S_ISREG(info.st_mode) &&
                    info.st_uid == ::geteuid();
  Entry entry;
  entry.stamp = stamp;
  if (asks) entry = read(path, stamp);
  // An asker seen ended stays so, and its question is not counted again.
  if (known != entries_.end() && known->second.askerEnded && entry.askerPid == known->second.askerPid &&
      entry.askerStartTime == known->second.askerStartTime) {
    entry.askerEnded = true;
  }
  const auto age = now.time_since_epoch() - stamp.modified;
  entry.settled = age >= kUnsettled || age <= -kUnsettled;
  if (entry.settled) {
    unsettled_.erase(name);
  } else {
    unsettled_.insert(name);
  }
  entries_.insert_or_assign(name, std::move(entry));
}

void MailboxRequestCache::scan(std::chrono::system_clock::time_point now) {
  const std::vector<std::string> names = FileIO::entryNames(folder_);
  const std::set<std::string> listed(names.begin(), names.end());
  std::erase_if(entries_, [&](const auto& item) { return !listed.contains(item.first); });
  std::erase_if(unsettled_, [&](const std::string& name) { return !listed.contains(name); });
  for (const auto& name : listed) refresh(name, now);
}

}  // namespace nurlo
