// Where the live dashboard service runs slow client set-up work, off the
// main thread; each job reports back with one post to the main queue. The
// application's is a small thread pool (PoolBackgroundQueue); tests hold the
// jobs and run them when they choose.
#pragma once

#include <functional>

namespace nurlo {

class BackgroundQueue {
 public:
  virtual ~BackgroundQueue() = default;
  virtual void post(std::function<void()> job) = 0;
};

}  // namespace nurlo
