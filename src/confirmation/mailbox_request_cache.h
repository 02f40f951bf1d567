// The request files of the confirmation mailbox as last read. A question's
// file is as large as the client's argument (megabytes for a long URL or
// command), and the application looks at the folder several times a second:
// a look at an unchanged folder reads nothing, whatever it holds; it asks
// only whether the askers still waiting still run. A change the system
// reports for a name looks at that name alone, and its file is read again
// only when it changed (another inode, size or modification time); the
// folder is listed only when the watch may have missed something. The folder
// is watched at its path: one moved aside (or a folder above it) is left for
// the one made anew there.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "confirmation/confirmation_request.h"

namespace nurlo {

class MailboxRequestCache {
 public:
  using Reader = std::function<std::optional<std::string>(const std::string& path)>;

  // A file whose modification time lies this close to the look that read it
  // is read again at the next look: a change within the file system's
  // timestamp granularity would leave the time as it was.
  static constexpr std::chrono::seconds kUnsettled{1};

  // The one the mailbox uses, reading files of this user only.
  static MailboxRequestCache& shared();

  explicit MailboxRequestCache(Reader read);
  ~MailboxRequestCache();
  MailboxRequestCache(const MailboxRequestCache&) = delete;
  MailboxRequestCache& operator=(const MailboxRequestCache&) = delete;

  struct Found {
    std::shared_ptr<const ConfirmationRequest> request;
    // The process that wrote the request has ended without taking it back:
    // nobody reads its answer.
    bool askerEnded = false;
  };

  // The readable requests of the folder's ".json" files (regular files of
  // this user), in the order of their names, as of `now`. Safe to call from any thread.
  std::vector<Found> look(const std::string& folder,
                          std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

  // How many times the looks at this folder have found a question's asker
  // ended: each question once, or again when its file is written anew. It
  // goes up exactly when a look finds a question abandoned since the one
  // before, and costs a look, not a list of what the folder holds.
  uint64_t endings(const std::string& folder);

  // Removes every entry of the folder, whatever it is, last modified before
  // `cutoff`, from what the looks know of it: the folder is not listed.
  void sweep(const std::string& folder, std::chrono::system_clock::time_point cutoff);

 private:
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::chrono::nanoseconds modified{};
    bool operator==(const Stamp&) const = default;
  };
  // Which folder a path names: another once the one watched is moved aside.
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity&) const = default;
  };
  // Every entry of the folder, whatever its kind, for the sweep; only the
  // ".json" files of this user are read as requests.
  struct Entry {
    Stamp stamp;
    bool settled = false;
    std::shared_ptr<const ConfirmationRequest> request;  // none: no request, or unreadable as one
    std::optional<pid_t> askerPid;
    std::optional<uint64_t> askerStartTime;
    bool askerEnded = false;  // once seen ended, for good: a later process with its id is another
  };

  Entry read(const std::string& path, const Stamp& stamp) const;
  // The names the system reported changed since the last look, or none when
  // the folder must be listed: not watched since before the last listing,
  // reports missed, or the path now names another folder.
  std::optional<std::set<std::string>> changes();
  void stopWatching();
  void scan(std::chrono::system_clock::time_point now);
  // Brings the entry of one name up to date with what the folder holds.
  void refresh(const std::string& name, std::chrono::system_clock::time_point now);
  // Brings the entries up to date with the folder and their askers.
  void update(const std::string& folder, std::chrono::system_clock::time_point now);

  Reader read_;
  std::mutex lock_;
  std::string folder_;
  int watch_ = -1;  // the system's change reports for the folder; -1 while it cannot be watched
  Identity watched_;
  std::map<std::string, Entry> entries_;  // by name
  std::set<std::string> unsettled_;       // the names whose entry may yet change unseen
  uint64_t endings_ = 0;
};

}  // namespace nurlo
