// The body of a streamed HTTP response: chunks produced over time by one side
// and written out by the connection that carries the response.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/thread_annotations.h"

namespace nurlo::mcp {

// Safe to use from any thread: the producer pushes from the call's worker
// while the connection's thread attaches and cancels. One lock guards the
// backlog and the callbacks.
class EventStream {
 public:
  using Chunk = std::function<void(std::string)>;
  using End = std::function<void()>;

  // Chunks pushed before attach() are delivered on attach, in order.
  void attach(Chunk onChunk, End onEnd);
  void push(std::string chunk);
  // Ends the stream normally; later pushes are dropped.
  void finish();
  // The reader is gone (the connection closed); the producer may drop it.
  void cancel();
  bool open() const;

 private:
  mutable Mutex mutex_;
  std::vector<std::string> backlog_ GUARDED_BY(mutex_);
  Chunk onChunk_ GUARDED_BY(mutex_);
  End onEnd_ GUARDED_BY(mutex_);
  bool ended_ GUARDED_BY(mutex_) = false;
};

}  // namespace nurlo::mcp
