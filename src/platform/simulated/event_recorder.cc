/*
 * Serialises posted input events to JSON and keeps the latest of them in a bounded queue. When a
 * mirror file is open, record() first writes the event there as one line, built by to_json, and
 * then moves it into the queue. The file can therefore hold a longer history than the queue, which
 * drops its oldest entry once it passes its limit.
 */
#include "platform/simulated/event_recorder.h"

#include <nlohmann/json.hpp>

#include "support/utf8_text.h"

namespace nurlo {
namespace {

const char* nameOf(MouseEventKind kind) {
  switch (kind) {
    case MouseEventKind::moved: return "moved";
    case MouseEventKind::down: return "down";
    case MouseEventKind::up: return "up";
    case MouseEventKind::dragged: return "dragged";
  }
  return "moved";
}

const char* nameOf(MouseButton button) {
  switch (button) {
    case MouseButton::left: return "left";
    case MouseButton::right: return "right";
    case MouseButton::center: return "center";
  }
  return "left";
}

}  // namespace

void to_json(nlohmann::json& out, const PostedEvent& posted) {
  out = nlohmann::json::object();
  out["t"] = posted.seconds;
  out["pid"] = posted.pid ? nlohmann::json(*posted.pid) : nlohmann::json(nullptr);
  if (const auto* mouse = std::get_if<MouseEvent>(&posted.event)) {
    out["type"] = "mouse";
    out["kind"] = nameOf(mouse->kind);
    out["button"] = nameOf(mouse->button);
    out["x"] = mouse->location.x;
    out["y"] = mouse->location.y;
    out["clickState"] = mouse->clickState;
    out["deltaX"] = mouse->deltaX;
    out["deltaY"] = mouse->deltaY;
  } else if (const auto* scroll = std::get_if<ScrollEvent>(&posted.event)) {
    out["type"] = "scroll";
    out["wheel1"] = scroll->wheel1;
    out["wheel2"] = scroll->wheel2;
    out["dy"] = scroll->dy;
    out["dx"] = scroll->dx;
    out["continuous"] = scroll->continuous;
    if (scroll->location) {
      out["x"] = scroll->location->x;
      out["y"] = scroll->location->y;
    }
  } else {
    const auto& key = std::get<KeyEvent>(posted.event);
    out["type"] = "key";
    out["keyCode"] = key.keyCode;
    out["down"] = key.down;
    out["flags"] = key.flags;
    out["text"] = Utf8Text::fromUtf16(key.text);
    // The raw UTF-16 units go beside the UTF-8 text: "é" gives units [233], while a character
    // outside the basic plane gives two, its surrogate pair.
    nlohmann::json units = nlohmann::json::array();
    for (char16_t unit : key.text) units.push_back(static_cast<int>(unit));
    out["units"] = std::move(units);
  }
}

void EventRecorder::record(PostedEvent posted) {
  if (mirror_) {
    const std::string line = nlohmann::json(posted).dump() + "\n";
    std::fwrite(line.data(), 1, line.size(), mirror_.get());
    // Flushed per event so that a reader in another process sees the line at once.
    std::fflush(mirror_.get());
  }
  events_.push_back(std::move(posted));
  // One event comes in per call, so dropping one is enough to hold the limit.
  if (events_.size() > kKept) events_.pop_front();
}

// Replaces and closes any earlier mirror, even when the new file cannot be opened; mirroring then
// stops.
bool EventRecorder::mirrorTo(const std::string& path) {
  mirror_.reset(std::fopen(path.c_str(), "a"));
  return mirror_ != nullptr;
}

}  // namespace nurlo
