#include "cursor/agent_cursor.h"

#include <chrono>

#include "cursor/agent_cursor_overlay.h"
#include "input/human_path.h"
#include "support/main_queue.h"
#include "support/thread_annotations.h"

namespace nurlo {

AgentCursor& AgentCursor::shared() {
  static AgentCursor cursor;
  return cursor;
}

Point AgentCursor::point() const {
  MutexLock lock(lock_);
  return point_;
}

bool AgentCursor::hasMoved() const {
  MutexLock lock(lock_);
  return hasMoved_;
}

void AgentCursor::moveTo(Point point) {
  MutexLock lock(lock_);
  point_ = point;
  hasMoved_ = true;
}

void showMarker(Point at, MarkerKind kind) {
  // The point is guarded by its own lock, so it is set at once: a gesture that
  // follows on this thread starts from it even before the main queue runs.
  AgentCursor::shared().moveTo(at);
  MainQueue::post([at, kind] {
    AgentCursorOverlay& overlay = AgentCursorOverlay::shared();
    overlay.follow(HumanPath(overlay.position().value_or(at), at, 1), kind);
  });
}

void setStatus(const std::optional<std::string>& caption) {
  // Calls in quick succession set the same caption again and again. Once it
  // is queued, a repeat within a moment would only restart its hold a few
  // milliseconds later (too little to see) at the cost of waking the main
  // thread for every call, so it is left out.
  static Mutex lock;
  static std::optional<std::optional<std::string>> lastPosted GUARDED_BY(lock);
  static std::chrono::steady_clock::time_point lastPostedAt GUARDED_BY(lock);
  constexpr auto kRepeatWindow = std::chrono::milliseconds(100);
  const auto now = std::chrono::steady_clock::now();
  {
    MutexLock guard(lock);
    if (lastPosted == caption && now - lastPostedAt < kRepeatWindow) return;
    lastPosted = caption;
    lastPostedAt = now;
  }
  MainQueue::post([caption] { AgentCursorOverlay::shared().setStatus(caption); });
}

void showTravel(const HumanPath& path, MarkerKind kind) {
  MainQueue::post([path, kind] { AgentCursorOverlay::shared().follow(path, kind); });
}

void showPress(Point at) {
  MainQueue::post([at] { AgentCursorOverlay::shared().pressAgain(at); });
}

}  // namespace nurlo
