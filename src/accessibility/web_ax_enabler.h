// Asks browsers and similar applications to expose their web content to the
// accessibility tree before it is read; once per process, for the life of
// this process.
#pragma once

#include <mutex>
#include <set>
#include <sys/types.h>

#include "support/thread_annotations.h"

namespace nurlo {

class WebAXEnabler {
 public:
  static WebAXEnabler& shared();

  // One of its own (tests); the process uses shared().
  WebAXEnabler() = default;
  WebAXEnabler(const WebAXEnabler&) = delete;
  WebAXEnabler& operator=(const WebAXEnabler&) = delete;

  // The first call for a process writes the two switches and pauses 80 ms
  // on the platform clock for the application to build its tree; later
  // calls return at once. An application that refuses the switches still
  // counts as switched on.
  void enable(pid_t pid);

 private:
  Mutex lock_;
  std::set<pid_t> enabled_ GUARDED_BY(lock_);
};

}  // namespace nurlo
