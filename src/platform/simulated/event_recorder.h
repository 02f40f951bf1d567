// The simulated desktop's record of every synthetic event posted to it, with
// its fields, its target and the desktop time it arrived: what a test can
// check that a person at a real desktop could not see. Optionally mirrored,
// one JSON line per event, into a file, so tests that drive a worker from
// outside can read it too.
#pragma once

#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/input_events.h"

namespace nurlo {

struct PostedEvent {
  double seconds = 0;         // on the desktop's time line
  std::optional<pid_t> pid;   // absent: posted to the whole session
  std::variant<MouseEvent, ScrollEvent, KeyEvent> event;
  bool operator==(const PostedEvent&) const = default;
};

void to_json(nlohmann::json& out, const PostedEvent& posted);

// Not thread-safe: the desktop's lock guards it.
class EventRecorder {
 public:
  EventRecorder() = default;
  EventRecorder(EventRecorder&&) = default;
  EventRecorder& operator=(EventRecorder&&) = default;

  // The most recent events are kept, up to this many.
  static constexpr size_t kKept = 100'000;

  void record(PostedEvent posted);
  std::vector<PostedEvent> events() const { return {events_.begin(), events_.end()}; }
  void clear() { events_.clear(); }

  // Appends every later event to the file (created when missing); false
  // when it cannot be opened.
  bool mirrorTo(const std::string& path);

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::deque<PostedEvent> events_;
  std::unique_ptr<std::FILE, FileCloser> mirror_;
};

}  // namespace nurlo
