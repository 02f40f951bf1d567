/*
 * Watches an X display for given key chords and reports each press to observers, while the press
 * still reaches the focused window. Opening connects, translates every chord into X key codes and
 * modifiers and grabs them on the root window; only when all grabs succeed is a monitor built,
 * which then owns the connection. Its thread sleeps on the connection and on an eventfd through
 * which the destructor ends it. The observer table is shared between that thread and callers under
 * the mutex, while the key code map is filled before the thread starts.
 */
#include "platform/x_display_key_monitor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "support/xcb_library.h"

namespace nurlo {

namespace {

// The keys a chord may name: the Mac key code and the X key symbol of the
// same key.
struct KeyName {
  uint16_t macKeyCode;
  uint32_t keysym;
};
// A chord with a key code that has no row here makes open fail.
constexpr KeyName kKeys[] = {{53, 0xff1b}};  // Escape

struct ModifierName {
  uint16_t x;
  uint64_t mac;
};
// The usual X modifier map: Alt on Mod1, Num Lock on Mod2, Super on Mod4.
constexpr ModifierName kModifiers[] = {{XCB_MOD_MASK_SHIFT, 0x20000},
                                       {XCB_MOD_MASK_LOCK, 0x10000},
                                       {XCB_MOD_MASK_CONTROL, 0x40000},
                                       {XCB_MOD_MASK_1, 0x80000},
                                       {XCB_MOD_MASK_4, 0x100000}};
// Kept out of the table above, so a press with Num Lock on reports the same flags as one without.
constexpr uint16_t kNumLock = XCB_MOD_MASK_2;
constexpr uint64_t kDeviceIndependentModifiers = 0xffff0000;

// The X modifier state of a chord's flags; none when a flag (the numeric
// pad, Help, Function) has no X modifier to grab with.
std::optional<uint16_t> xModifiers(uint64_t macFlags) {
  // Each known flag is cleared as it is translated, so whatever remains has no counterpart.
  // 0x120000 becomes Shift and Mod4, 0x41, with nothing left; 0x200000 remains and gives none.
  // Bits below 16 are ignored, not refused.
  uint64_t left = macFlags & 0xffffffff & kDeviceIndependentModifiers;
  uint16_t state = 0;
  for (const ModifierName& modifier : kModifiers) {
    if (left & modifier.mac) {
      state |= modifier.x;
      left &= ~modifier.mac;
    }
  }
  if (left != 0) return std::nullopt;
  return state;
}

std::optional<uint32_t> keysymOf(uint16_t macKeyCode) {
  for (const KeyName& key : kKeys) {
    if (key.macKeyCode == macKeyCode) return key.keysym;
  }
  return std::nullopt;
}

xcb_window_t rootOf(const XcbLibrary& xcb, xcb_connection_t* connection, int screenNumber) {
  xcb_screen_iterator_t screens = xcb.setup_roots_iterator(xcb.get_setup(connection));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb.screen_next(&screens);
  // Running out of screens before the wanted number yields no window, which open reports as an
  // error.
  return screens.rem > 0 ? screens.data->root : xcb_window_t{XCB_WINDOW_NONE};
}

// The X key codes that type that symbol on the display's keyboard.
std::vector<uint8_t> keyCodesOf(const XcbLibrary& xcb, xcb_connection_t* connection, uint32_t keysym) {
  const xcb_setup_t* setup = xcb.get_setup(connection);
  // X key codes lie between 8 and 255, so the count fits the single byte the request has for it.
  const int count = setup->max_keycode - setup->min_keycode + 1;
  xcb_get_keyboard_mapping_reply_t* mapping = xcb.get_keyboard_mapping_reply(
      connection, xcb.get_keyboard_mapping(connection, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
  std::vector<uint8_t> codes;
  if (!mapping) return codes;
  const xcb_keysym_t* symbols = xcb.get_keyboard_mapping_keysyms(mapping);
  const int length = xcb.get_keyboard_mapping_keysyms_length(mapping);
  const int perCode = mapping->keysyms_per_keycode;
  for (int i = 0; perCode > 0 && i < length; ++i) {
    // The symbols form one flat list with perCode entries for each key code: with a minimum of 8
    // and 7 per code, entry 15 belongs to code 10.
    const auto code = static_cast<uint8_t>(setup->min_keycode + i / perCode);
    // Entries of one code are adjacent, so comparing with the last code found is enough to avoid
    // repeats.
    if (symbols[i] == keysym && (codes.empty() || codes.back() != code)) codes.push_back(code);
  }
  // The symbols point into the reply, so it is freed only after the loop.
  std::free(mapping);
  return codes;
}

}  // namespace

// The reverse of xModifiers, except that bits without a Mac flag are dropped: Shift with Num Lock,
// 0x11, gives 0x20000.
uint64_t XDisplayKeyMonitor::modifierFlags(uint16_t state) {
  uint64_t flags = 0;
  for (const ModifierName& modifier : kModifiers) {
    if (state & modifier.x) flags |= modifier.mac;
  }
  return flags;
}

std::expected<std::unique_ptr<XDisplayKeyMonitor>, std::string> XDisplayKeyMonitor::open(
    const std::string& display, const std::vector<KeyDown>& chords) {
  const auto& loaded = XcbLibrary::shared();
  if (!loaded) return std::unexpected(loaded.error());
  const XcbLibrary& xcb = *loaded;
  int screenNumber = 0;
  xcb_connection_t* connection = xcb.connect(display.c_str(), &screenNumber);
  // xcb reports a failed connection through its error state, not a null pointer, and even then it
  // has to be disconnected.
  if (xcb.connection_has_error(connection)) {
    xcb.disconnect(connection);
    return std::unexpected("cannot open the display " + display);
  }
  // Disconnecting also makes the server release the grabs already made, so a failure halfway
  // leaves none behind.
  auto fail = [&](const std::string& why) {
    xcb.disconnect(connection);
    return std::unexpected(why);
  };
  const xcb_window_t root = rootOf(xcb, connection, screenNumber);
  if (root == XCB_WINDOW_NONE) return fail("the display " + display + " has no screen " + std::to_string(screenNumber));
  std::map<uint8_t, uint16_t> keyCodes;
  for (const KeyDown& chord : chords) {
    const auto keysym = keysymOf(chord.keyCode);
    const auto modifiers = xModifiers(chord.modifierFlags);
    if (!keysym || !modifiers) return fail("key code " + std::to_string(chord.keyCode) + " cannot be watched on X");
    const std::vector<uint8_t> codes = keyCodesOf(xcb, connection, *keysym);
    if (codes.empty()) return fail("the keyboard of the display " + display + " has no such key");
    for (uint8_t code : codes) {
      // Held with Num Lock on too, which adds its modifier to the state.
      for (uint16_t lock : {uint16_t{0}, kNumLock}) {
        // Synchronous: the keyboard waits until the press is handed on.
        xcb_generic_error_t* error = xcb.request_check(
            connection, xcb.grab_key_checked(connection, 1, root, static_cast<uint16_t>(*modifiers | lock), code,
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC));
        // The check waits for the server's answer; null means the grab was granted.
        if (error) {
          std::free(error);
          return fail("another program on the display " + display + " holds the chord");
        }
      }
      keyCodes[code] = chord.keyCode;
    }
  }
  return std::unique_ptr<XDisplayKeyMonitor>(new XDisplayKeyMonitor(connection, std::move(keyCodes)));
}

XDisplayKeyMonitor::XDisplayKeyMonitor(xcb_connection_t* connection, std::map<uint8_t, uint16_t> keyCodes)
    : connection_(connection), keyCodes_(std::move(keyCodes)), wake_(::eventfd(0, EFD_CLOEXEC)) {
  // Started in the body, when the connection, the map and the eventfd it reads are already set.
  thread_ = std::thread([this] { watch(); });
}

XDisplayKeyMonitor::~XDisplayKeyMonitor() {
  const uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  // The thread uses both the connection and the eventfd, so it has to end before either is closed.
  // An observer must not destroy the monitor, since it runs on the very thread being joined.
  thread_.join();
  XcbLibrary::shared()->disconnect(connection_);
  ::close(wake_);
}

KeyMonitor::Token XDisplayKeyMonitor::addKeyDownObserver(Observer observer) {
  MutexLock lock(mutex_);
  const Token token = nextToken_++;
  observers_.emplace(token, std::move(observer));
  return token;
}

void XDisplayKeyMonitor::removeKeyDownObserver(Token token) {
  MutexLock lock(mutex_);
  observers_.erase(token);
}

void XDisplayKeyMonitor::watch() {
  // Needs no check for a load error, since open builds a monitor only after the library has
  // loaded.
  const XcbLibrary& xcb = *XcbLibrary::shared();
  const int display = xcb.get_file_descriptor(connection_);
  while (true) {
    // Emptied before each poll, because xcb may already have read events into its own queue, where
    // the descriptor no longer shows them.
    while (xcb_generic_event_t* event = xcb.poll_for_event(connection_)) {
      // The top bit only marks events sent by another client, so it is masked off.
      if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
        // The press goes on to the focused window before anyone looks at
        // it: the keyboard stays frozen until then.
        xcb.allow_events(connection_, XCB_ALLOW_REPLAY_KEYBOARD, press->time);
        // Requests are buffered; without the flush the keyboard could stay frozen while the
        // observers run.
        xcb.flush(connection_);
        auto code = keyCodes_.find(press->detail);
        if (code != keyCodes_.end()) {
          const KeyDown key{code->second, modifierFlags(press->state)};
          std::vector<Observer> observers;
          {
            // Observers are copied under the lock and called without it, so they may add or remove
            // observers without deadlock.
            MutexLock lock(mutex_);
            for (const auto& [token, observer] : observers_) observers.push_back(observer);
          }
          for (const Observer& observer : observers) observer(key);
        }
      }
      std::free(event);
    }
    // The display went away: nothing more can be seen on it.
    if (xcb.connection_has_error(connection_)) return;
    pollfd waits[2] = {{display, POLLIN, 0}, {wake_, POLLIN, 0}};
    // An interrupted poll leaves revents at zero, so the loop simply goes round again.
    if (::poll(waits, 2, -1) < 0 && errno != EINTR) return;
    if (waits[1].revents != 0) return;
  }
}

}  // namespace nurlo
