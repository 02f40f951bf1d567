// The one seam through which nurlo reaches what the desktop provides:
// accessibility, the workspace, displays, synthetic input, screen capture,
// text recognition, AppleScript, distributed notifications, the clock, the
// system's command-line tools, the overlay the agent cursor is drawn on,
// system-audio capture and speech recognition.
// Callers take a Platform& (or one of its parts), never an implementation.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/command_line_tools.h"
#include "platform/displays.h"
#include "platform/distributed_notifications.h"
#include "platform/input_events.h"
#include "platform/key_monitor.h"
#include "platform/overlay_surface.h"
#include "platform/screen_capture.h"
#include "platform/script_runner.h"
#include "platform/speech_recognition.h"
#include "platform/system_audio_capture.h"
#include "platform/text_recognition.h"
#include "platform/workspace.h"

namespace nurlo {

class Platform {
 public:
  virtual ~Platform() = default;
  virtual Accessibility& accessibility() = 0;
  virtual Workspace& workspace() = 0;
  virtual Displays& displays() = 0;
  virtual InputEvents& input() = 0;
  virtual KeyMonitor& keyMonitor() = 0;
  virtual ScreenCapture& screenCapture() = 0;
  virtual TextRecognition& textRecognition() = 0;
  virtual ScriptRunner& scripts() = 0;
  virtual DistributedNotifications& notifications() = 0;
  virtual Clock& clock() = 0;
  virtual CommandLineTools& commandLineTools() = 0;
  virtual OverlaySurface& overlay() = 0;
  virtual SystemAudioCapture& audioCapture() = 0;
  virtual SpeechRecognition& speechRecognition() = 0;
};

// The process's platform. Made on first use: the simulated desktop, from the
// scene file named by NURLO_SCENE when set, else the default desktop.
Platform& platform();

// What went wrong making the process's platform on first use (a NURLO_SCENE
// that would not load, so the default desktop stands in), while that
// platform is the installed one; none otherwise. Never makes the platform.
std::optional<std::string> platformProblem();

// Runs `attach` on the process's platform: at once when there is one, else
// as soon as one is made on first use or set. Watchers installed at start
// (the emergency-stop chord) use it so that start-up never builds the
// desktop (the simulated one parses its whole scene).
void whenPlatformExists(std::function<void(Platform&)> attach);

// Replaces the process's platform (tests, tools). The previous one stays
// alive until no caller holds it.
void setPlatform(std::shared_ptr<Platform> replacement);
std::shared_ptr<Platform> currentPlatform();

// Installs a platform for one scope and puts the previous one back.
class ScopedPlatform {
 public:
  explicit ScopedPlatform(std::shared_ptr<Platform> replacement);
  ~ScopedPlatform();
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

 private:
  std::shared_ptr<Platform> previous_;
};

}  // namespace nurlo
