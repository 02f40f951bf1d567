// One application per user: the first start holds a lock in the runtime
// folder for its whole life; a later start finds it held and hands over to
// the first instead of running a second scheduler and listener.
#pragma once

#include <optional>
#include <string>

#include "support/owned_fd.h"

namespace nurlo {

class AppInstanceLock {
 public:
  // The lock file inside the runtime folder.
  static constexpr const char* fileName = "app.lock";

  // Takes the lock in `folder` (created when missing), or none when another
  // process holds it. A folder or file that cannot be opened also gives the
  // lock: failing to coordinate must not keep the user's only app from
  // starting.
  static std::optional<AppInstanceLock> acquire(const std::string& folder);

  // Whether a lock is really held (false after an open failure).
  bool held() const { return fd_.ok(); }

 private:
  explicit AppInstanceLock(int fd) : fd_(fd) {}
  OwnedFd fd_;  // closing it releases the lock
};

}  // namespace nurlo
