// The body of a streamed HTTP response: chunks produced over time by one side
// and written out by the connection that carries the response.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace nurlo::mcp {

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
  mutable std::mutex mutex_;
  std::vector<std::string> backlog_;
  Chunk onChunk_;
  End onEnd_;
  bool ended_ = false;
};

}  // namespace nurlo::mcp
