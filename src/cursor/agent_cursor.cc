#include "cursor/agent_cursor.h"

#include "support/unicode_text.h"

namespace nurlo {

AgentCursor& AgentCursor::shared() {
  static AgentCursor cursor;
  return cursor;
}

Point AgentCursor::point() const {
  std::lock_guard lock(lock_);
  return point_;
}

bool AgentCursor::hasMoved() const {
  std::lock_guard lock(lock_);
  return hasMoved_;
}

void AgentCursor::moveTo(Point point) {
  std::lock_guard lock(lock_);
  point_ = point;
  hasMoved_ = true;
}

std::optional<std::string> AgentCursor::caption() const {
  std::lock_guard lock(lock_);
  return caption_;
}

void AgentCursor::setCaption(std::optional<std::string> caption) {
  std::lock_guard lock(lock_);
  caption_ = std::move(caption);
}

void showMarker(Point at, MarkerKind /*kind*/) { AgentCursor::shared().moveTo(at); }

void setStatus(const std::optional<std::string>& caption) {
  if (!caption || UnicodeText::trimmed(*caption).empty()) {
    AgentCursor::shared().setCaption(std::nullopt);
    return;
  }
  AgentCursor::shared().setCaption(caption);
}

}  // namespace nurlo
