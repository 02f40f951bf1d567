// Synthetic input: pointer, scroll and keyboard events, posted either to the
// system as a whole (acting like the user's own hardware) or to one process
// (leaving the real pointer, keyboard focus and frontmost application alone).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

#include "platform/geometry.h"

namespace nurlo {

// Modifier flag bits as the event system carries them.
namespace ModifierFlag {
inline constexpr uint64_t shift = 0x20000;
inline constexpr uint64_t control = 0x40000;
inline constexpr uint64_t option = 0x80000;
inline constexpr uint64_t command = 0x100000;
inline constexpr uint64_t deviceIndependentMask = 0xffff0000;
}  // namespace ModifierFlag

// Virtual key codes the desktop itself interprets.
namespace KeyCode {
inline constexpr uint16_t a = 0;
inline constexpr uint16_t w = 13;
inline constexpr uint16_t returnKey = 36;
inline constexpr uint16_t tab = 48;
inline constexpr uint16_t deleteKey = 51;
inline constexpr uint16_t escape = 53;
inline constexpr uint16_t command = 55;
}  // namespace KeyCode

enum class MouseButton { left, right, center };
enum class MouseEventKind { moved, down, up, dragged };

struct MouseEvent {
  MouseEventKind kind = MouseEventKind::moved;
  MouseButton button = MouseButton::left;
  Point location;
  int64_t clickState = 1;
  // Whole-point movement since the previous event of the gesture.
  int64_t deltaX = 0;
  int64_t deltaY = 0;
  bool operator==(const MouseEvent&) const = default;
};

// A pixel scroll-wheel event. dy and dx are the exact (fixed-point) deltas;
// wheel1 (vertical) and wheel2 (horizontal) the whole-pixel ones. Positive dy
// scrolls content down into view from above.
struct ScrollEvent {
  double dy = 0;
  double dx = 0;
  std::optional<Point> location;  // the pointer's location when absent
  int32_t wheel1 = 0;
  int32_t wheel2 = 0;
  bool continuous = false;  // a trackpad-style gesture rather than wheel clicks
  bool operator==(const ScrollEvent&) const = default;
};

struct KeyEvent {
  uint16_t keyCode = 0;
  bool down = true;
  uint64_t flags = 0;
  std::u16string text;  // the Unicode string attached to the event, if any
  bool operator==(const KeyEvent&) const = default;
};

// Event types whose last occurrence the idle time is measured from.
enum class UserEventType { keyDown, flagsChanged, leftMouseDown, rightMouseDown, scrollWheel };

class InputEvents {
 public:
  virtual ~InputEvents() = default;

  // `pid` absent: to the system's event tap; present: to that process only.
  virtual void postMouse(const MouseEvent& event, std::optional<pid_t> pid) = 0;
  virtual void postScroll(const ScrollEvent& event, std::optional<pid_t> pid) = 0;
  virtual void postKey(const KeyEvent& event, std::optional<pid_t> pid) = 0;

  // The real pointer's location; absent when it cannot be read.
  virtual std::optional<Point> pointerLocation() = 0;
  virtual void warpPointer(Point point) = 0;

  // Seconds since the last event of the type in the combined session.
  virtual double secondsSinceLastEvent(UserEventType type) = 0;
};

}  // namespace nurlo
