// The request files of the confirmation mailbox as last read. A question's
// file is as large as the client's argument (megabytes for a long URL or
// command), and the application looks at the folder several times a second:
// the folder is listed again only once the system reports a change in it, and
// a file is read again only when it changed (another inode, size or
// modification time). A look at an unchanged folder reads nothing, whatever
// it holds; it asks only whether the askers still waiting still run.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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

 private:
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::chrono::nanoseconds modified{};
    bool operator==(const Stamp&) const = default;
  };
  struct Entry {
    Stamp stamp;
    bool settled = false;
    std::shared_ptr<const ConfirmationRequest> request;  // none: unreadable as a request
    std::optional<pid_t> askerPid;
    std::optional<uint64_t> askerStartTime;
    bool askerEnded = false;  // once seen ended, for good: a later process with its id is another
  };

  Entry read(const std::string& path, const Stamp& stamp) const;
  // Whether the folder is known unchanged since the last listing: watched
  // since before it, with nothing reported.
  bool folderQuiet();
  void stopWatching();
  void scan(std::chrono::system_clock::time_point now);
  // Brings the entries up to date with the folder and their askers.
  void update(const std::string& folder, std::chrono::system_clock::time_point now);

  Reader read_;
  std::mutex lock_;
  std::string folder_;
  int watch_ = -1;  // the system's change reports for the folder; -1 while it cannot be watched
  std::map<std::string, Entry> entries_;  // by file name
  bool unsettled_ = true;                 // a file of the last listing may yet change unseen
  uint64_t endings_ = 0;
};

}  // namespace nurlo
