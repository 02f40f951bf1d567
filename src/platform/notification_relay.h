// Carries distributed notifications between the user's processes: each
// observer of another process is a datagram socket in the runtime folder
// ("notify-<owner>-<n>", mode 0600), and a post sends the bare name to every
// such socket that belongs to another owner. Only the name travels, so a
// notification can tell its observer that something changed, never what.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "support/thread_annotations.h"

namespace nurlo {

class NotificationRelay {
 public:
  using Deliver = std::function<void(const std::string& name)>;
  using Token = uint64_t;

  // `owner` tells this relay's sockets from the others' (the process id for
  // the process's relay); posts skip the owner's own sockets, whose observers
  // are told in process.
  NotificationRelay(std::string folder, std::string owner);
  ~NotificationRelay();
  NotificationRelay(const NotificationRelay&) = delete;
  NotificationRelay& operator=(const NotificationRelay&) = delete;

  // The process's relay over ~/.nurlo/runtime once enabled, else none; tests
  // and tools that never enable it keep their notifications in process.
  static NotificationRelay* process();
  static void enableForProcess();

  // Sends the name to every other owner's socket; sockets nobody listens on
  // any more are removed on the way. Never blocks.
  void post(const std::string& name);

  // Opens a socket and calls `deliver` on a thread of its own for each
  // datagram carrying exactly `name`. 0 when no socket could be opened.
  Token listen(const std::string& name, Deliver deliver);
  // Closes the socket and waits until its deliveries are over. Not from
  // inside a delivery.
  void stop(Token token);
  // Binds a socket again at once for each listener whose socket is no longer
  // where posters look (moved aside with the runtime folder), as each does
  // on its own within a second: a process that tells others it listens does
  // so only once its sockets stand, so that nothing posted on that word goes
  // nowhere.
  void keepListening();

 private:
  struct Listener;

  std::string folder_;
  std::string owner_;
  Mutex lock_;
  Token nextToken_ GUARDED_BY(lock_) = 1;
  std::map<Token, std::unique_ptr<Listener>> listeners_ GUARDED_BY(lock_);
};

}  // namespace nurlo
