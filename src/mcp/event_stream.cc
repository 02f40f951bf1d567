#include "mcp/event_stream.h"

namespace nurlo::mcp {

void EventStream::attach(Chunk onChunk, End onEnd) {
  std::vector<std::string> backlog;
  bool ended;
  {
    MutexLock lock(mutex_);
    backlog.swap(backlog_);
    ended = ended_;
    if (!ended) {
      onChunk_ = onChunk;
      onEnd_ = onEnd;
    }
  }
  for (auto& chunk : backlog) onChunk(std::move(chunk));
  if (ended) onEnd();
}

void EventStream::push(std::string chunk) {
  Chunk deliver;
  {
    MutexLock lock(mutex_);
    if (ended_) return;
    if (!onChunk_) {
      backlog_.push_back(std::move(chunk));
      return;
    }
    deliver = onChunk_;
  }
  deliver(std::move(chunk));
}

void EventStream::finish() {
  End deliver;
  {
    MutexLock lock(mutex_);
    if (ended_) return;
    ended_ = true;
    // Nothing more is delivered: what the writer gave goes now, not with
    // whoever holds the stream last (it may hold the writer's event loop).
    deliver = std::move(onEnd_);
    onEnd_ = nullptr;
    onChunk_ = nullptr;
  }
  if (deliver) deliver();
}

void EventStream::cancel() {
  MutexLock lock(mutex_);
  ended_ = true;
  onChunk_ = nullptr;
  onEnd_ = nullptr;
}

bool EventStream::open() const {
  MutexLock lock(mutex_);
  return !ended_;
}

}  // namespace nurlo::mcp
