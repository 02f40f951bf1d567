// The in-process desktop that stands behind the platform seam on Linux:
// applications with windows and element trees loaded from a JSON scene, which
// react to accessibility actions, pointer, scroll and key events, and are drawn
// by a compositor for capture. Every part of the seam is served by this one
// object, guarded by one lock.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/simulated/event_recorder.h"
#include "platform/simulated/simulated_overlay.h"
#include "support/thread_annotations.h"

namespace nurlo {

namespace SceneLoader {
struct Scene;
}

class SimulatedDesktop final : public Platform,
                               public Accessibility,
                               public Workspace,
                               public Displays,
                               public InputEvents,
                               public KeyMonitor,
                               public ScreenCapture,
                               public TextRecognition,
                               public ScriptRunner,
                               public CommandLineTools,
                               public DistributedNotifications {
 public:
  struct State;

  // A scene given as JSON text or as a file; the clock defaults to the real one.
  static std::expected<std::shared_ptr<SimulatedDesktop>, std::string> fromSceneText(
      std::string_view text, std::shared_ptr<Clock> clock = nullptr);
  static std::expected<std::shared_ptr<SimulatedDesktop>, std::string> fromSceneFile(
      const std::string& path, std::shared_ptr<Clock> clock = nullptr);
  static std::shared_ptr<SimulatedDesktop> makeDefault(std::shared_ptr<Clock> clock = nullptr);

  explicit SimulatedDesktop(std::unique_ptr<State> state, std::shared_ptr<Clock> clock);
  ~SimulatedDesktop() override;

  // Platform
  Accessibility& accessibility() override { return *this; }
  Workspace& workspace() override { return *this; }
  Displays& displays() override { return *this; }
  InputEvents& input() override { return *this; }
  KeyMonitor& keyMonitor() override { return *this; }
  ScreenCapture& screenCapture() override { return *this; }
  TextRecognition& textRecognition() override { return *this; }
  ScriptRunner& scripts() override { return *this; }
  DistributedNotifications& notifications() override { return *this; }
  Clock& clock() override { return *clock_; }
  CommandLineTools& commandLineTools() override { return *this; }
  OverlaySurface& overlay() override { return *overlay_; }
  // The scene's sound and speech permission, unless a test installed its own.
  SystemAudioCapture& audioCapture() override;
  SpeechRecognition& speechRecognition() override;
  // The overlay layer with what tests read of it: its latest frame, its
  // captions and its frame clock.
  SimulatedOverlay& simulatedOverlay() { return *overlay_; }

  // Accessibility
  bool isProcessTrusted(bool prompt) override;
  AXElement applicationElement(pid_t pid) override;
  AXElement systemWideElement() override;
  void setMessagingTimeout(const AXElement& element, double seconds) override;
  AXResult<AXValue> copyAttributeValue(const AXElement& element, std::string_view attribute) override;
  AXResult<bool> isAttributeSettable(const AXElement& element, std::string_view attribute) override;
  AXStatus setAttributeValue(const AXElement& element, std::string_view attribute, const AXValue& value) override;
  AXResult<std::vector<std::string>> copyActionNames(const AXElement& element) override;
  AXStatus performAction(const AXElement& element, std::string_view action) override;
  AXResult<AXElement> elementAtPosition(const AXElement& root, float x, float y) override;
  AXResult<pid_t> processId(const AXElement& element) override;

  // Workspace
  std::vector<RunningApplication> runningApplications() override;
  std::optional<RunningApplication> frontmostApplication() override;
  std::optional<RunningApplication> runningApplication(pid_t pid) override;
  std::optional<std::string> applicationPathForBundleIdentifier(const std::string& bundleIdentifier) override;
  bool fileExists(const std::string& path) override;
  std::expected<RunningApplication, std::string> openApplication(const std::string& path) override;
  bool openURL(const std::string& url) override;
  void revealInFileViewer(const std::vector<std::string>& paths) override;
  bool activate(pid_t pid) override;
  bool hide(pid_t pid) override;
  bool unhide(pid_t pid) override;
  bool terminate(pid_t pid) override;

  // Displays
  std::vector<Display> activeDisplays() override;

  // InputEvents
  void postMouse(const MouseEvent& event, std::optional<pid_t> pid) override;
  void postScroll(const ScrollEvent& event, std::optional<pid_t> pid) override;
  void postKey(const KeyEvent& event, std::optional<pid_t> pid) override;
  std::optional<Point> pointerLocation() override;
  void warpPointer(Point point) override;
  double secondsSinceLastEvent(UserEventType type) override;

  // KeyMonitor
  KeyMonitor::Token addKeyDownObserver(KeyMonitor::Observer observer) override;
  void removeKeyDownObserver(KeyMonitor::Token token) override;

  // ScreenCapture
  bool preflightAccess() override;
  bool requestAccess() override;
  bool screenshotManagerAvailable() override;
  std::expected<ShareableContent, std::string> shareableContent(bool onScreenWindowsOnly) override;
  std::expected<Image, std::string> captureImage(const CaptureFilter& filter,
                                                 const CaptureConfiguration& configuration) override;
  std::optional<Image> desktopImage(const std::vector<pid_t>& excludedApplications) override;

  // TextRecognition: handed to the installed recogniser.
  std::expected<std::vector<RecognizedLine>, std::string> recognizeText(
      const Image& image, const std::vector<std::string>& languages) override;

  // ScriptRunner: records every script and answers from the scene's responses.
  ScriptOutcome runAppleScript(const std::string& script, double timeoutSeconds) override;

  // CommandLineTools: the scene's table of tool paths; empty by default.
  std::optional<std::string> executableAt(const std::string& platformPath) override;

  // DistributedNotifications: delivered at once, on the posting thread, to
  // the observers of this process; once the process's notification relay is
  // enabled, also to other processes' observers, which get the name only, on
  // a thread of their relay.
  void post(const std::string& name, const std::string& object) override;
  DistributedNotifications::Token addObserver(const std::string& name,
                                              DistributedNotifications::Observer observer) override;
  void removeObserver(DistributedNotifications::Token token) override;

  // Every synthetic event posted so far (the most recent ones), in order.
  std::vector<PostedEvent> postedEvents() const;
  void clearPostedEvents();
  // Also appends each later posted event as one JSON line to the file.
  bool mirrorPostedEvents(const std::string& path);

  // What a person at the desktop, or a test playing one, does and sees.
  // The user's own keyboard: a key down and up reaching the frontmost application.
  void userPressesKey(uint16_t keyCode, uint64_t modifierFlags);
  // The handle of the element the scene named `key`; an empty handle when none lives.
  AXElement element(std::string_view key);
  void destroyElement(std::string_view key);
  void setTrusted(bool trusted);
  void setScreenRecordingAllowed(bool allowed);
  void setScreenshotManagerAvailable(bool available);
  void setTextRecognizer(std::shared_ptr<TextRecognition> recognizer);
  void setSystemAudioCapture(std::shared_ptr<SystemAudioCapture> capture);
  void setSpeechRecognition(std::shared_ptr<SpeechRecognition> speech);
  void addScriptResponse(std::string contains, ScriptOutcome outcome);
  void setCommandLineTool(std::string platformPath, std::string executable);
  // The scripts run, oldest first: the last kKeptScripts, and of those no
  // more than kKeptScriptBytes in all besides the newest, so a desktop that
  // serves traffic for long holds no more for it.
  static constexpr size_t kKeptScripts = 64;
  static constexpr size_t kKeptScriptBytes = 1024 * 1024;
  std::vector<std::string> recordedScripts() const;
  std::vector<std::string> openedURLs() const;
  std::vector<std::string> revealedPaths() const;
  int trustPrompts() const;

 private:
  static std::shared_ptr<SimulatedDesktop> fromScene(SceneLoader::Scene&& scene, std::shared_ptr<Clock> clock);
  double secondsNow() REQUIRES(mutex_);
  void runDueReactions() REQUIRES(mutex_);
  // The time-out a request to this element waits before giving up.
  double timeoutFor(const AXElement& element) REQUIRES(mutex_);
  // The body runs with the lock held, so it is written REQUIRES(mutex_).
  template <typename Body>
  auto request(const AXElement& element, Body body) EXCLUDES(mutex_);

  // Tools and tests reach the desktop from any thread; the overlay has a
  // lock of its own.
  mutable Mutex mutex_;
  std::unique_ptr<State> state_ PT_GUARDED_BY(mutex_);
  std::shared_ptr<Clock> clock_;
  std::unique_ptr<SimulatedOverlay> overlay_;
  std::shared_ptr<SystemAudioCapture> audio_ GUARDED_BY(mutex_);
  std::shared_ptr<SpeechRecognition> speech_ GUARDED_BY(mutex_);
};

}  // namespace nurlo
