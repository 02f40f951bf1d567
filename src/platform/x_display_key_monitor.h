// The key downs of chosen chords on an X display, for the application, which
// owns a display. An X client sees keys typed into other clients' windows
// only through a grab, so this monitor watches the chords it is given, not
// every key: a passive grab on the display's root window for each, whose
// press is handed on at once to the window that has the focus, so the key
// is never swallowed.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/key_monitor.h"
#include "support/thread_annotations.h"

struct xcb_connection_t;

namespace nurlo {

class XDisplayKeyMonitor final : public KeyMonitor {
 public:
  // Connects to the X display of that name (":1") and grabs each chord,
  // given as the key code and modifier flags a Mac reports for it; otherwise
  // why not: libxcb missing, no such display, a key the display's keyboard
  // lacks, or a chord another client of the display already holds.
  static std::expected<std::unique_ptr<XDisplayKeyMonitor>, std::string> open(const std::string& display,
                                                                             const std::vector<KeyDown>& chords);
  ~XDisplayKeyMonitor() override;
  XDisplayKeyMonitor(const XDisplayKeyMonitor&) = delete;
  XDisplayKeyMonitor& operator=(const XDisplayKeyMonitor&) = delete;

  // Observers are called on the monitor's own thread.
  Token addKeyDownObserver(Observer observer) override;
  void removeKeyDownObserver(Token token) override;

  // The Mac modifier flags of an X key event's modifier state: Shift, Caps
  // Lock, Control, Option (Mod1, Alt) and Command (Mod4, Super). Num Lock
  // (Mod2) is a lock, not a held key, and has no Mac flag.
  static uint64_t modifierFlags(uint16_t state);

 private:
  XDisplayKeyMonitor(xcb_connection_t* connection, std::map<uint8_t, uint16_t> keyCodes);
  void watch();

  xcb_connection_t* connection_;
  // The Mac key code of each grabbed X key code.
  const std::map<uint8_t, uint16_t> keyCodes_;
  int wake_ = -1;
  Mutex mutex_;
  std::map<Token, Observer> observers_ GUARDED_BY(mutex_);
  Token nextToken_ GUARDED_BY(mutex_) = 1;
  std::thread thread_;
};

}  // namespace nurlo
