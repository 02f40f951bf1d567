// Watches the folder of the emergency-stop marker, so that a tool call need
// not look the marker up every time. While a reader services the watch (it
// polls the watch's descriptor after its input and reads what the watch
// reported before handing out the next message), the marker is looked up
// again only once something changed in its folder; a marker another process
// wrote before sending a message is therefore seen by that message's call.
// With no one servicing it, or once the folder itself was moved or removed,
// every question looks the marker up.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "support/thread_annotations.h"

namespace nurlo {

// start(), drain() and stop() belong to the one reader that services the
// watch; markerPresent() may be asked from any thread. The descriptor, the
// watches and the marker's path are written once, under the start lock,
// before serviced_ is first set, and only read after it: the atomics carry
// everything else across threads.
class StopMarkerWatch {
 public:
  static StopMarkerWatch& shared();

  StopMarkerWatch() = default;
  ~StopMarkerWatch();
  StopMarkerWatch(const StopMarkerWatch&) = delete;
  StopMarkerWatch& operator=(const StopMarkerWatch&) = delete;

  // Watches the marker's folder in the current home, and from now on counts
  // on the caller to service the watch. The descriptor to poll; -1 when the
  // folder cannot be watched (then nothing needs servicing).
  int start();
  // Reads what the watch reported; for when its descriptor polls readable.
  void drain();
  // No one services the watch any more.
  void stop();
  // This process has just written or removed the marker itself: the next
  // question looks it up, without waiting for the reader to drain the report.
  void noteChange();

  // Whether the marker exists now.
  bool markerPresent();

 private:
  Mutex startMutex_;
  // Set once, before the watch is first counted as serviced.
  int fd_ = -1;
  int folderWatch_ = -1;
  int parentWatch_ = -1;
  std::string markerHome_;  // the home folder the marker's path was made in
  std::string markerPath_;

  std::atomic<bool> serviced_{false};
  std::atomic<bool> broken_{false};
  std::atomic<uint64_t> changes_{0};
  // The changes count at the last look-up, shifted left once, with the low
  // bit set when the marker was there.
  std::atomic<uint64_t> lookedUp_{UINT64_MAX};
};

}  // namespace nurlo
