/*
 * Serves accessibility, workspace, input, capture, script and notification calls from one
 * in-memory DesktopModel instead of a real desktop. A caller holds handles that carry ids, and
 * accessibility requests resolve them anew under mutex_, so a handle may outlive its element and
 * then yields an error. Time moves on when calls come in: methods that depend on it first apply
 * what has fallen due by the clock, then do their own work. Callbacks to key and notification
 * observers, and waits that imitate slow applications, happen after the lock is released.
 */
#include "platform/simulated/simulated_desktop.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <deque>
#include <filesystem>

#include "platform/notification_relay.h"
#include "platform/simulated/compositor.h"
#include "platform/simulated/event_recorder.h"
#include "platform/simulated/scene_loader.h"
#include "platform/simulated/simulated_speech_recognition.h"
#include "platform/simulated/simulated_system_audio.h"
#include "platform/simulated/user_activity.h"
#include "platform/system_clock.h"
#include "platform/tesseract_recognizer.h"
#include "support/url_text.h"

namespace nurlo {
namespace {

// Every desktop gets its own serial, so a handle from one desktop never
// passes for an element of another.
std::atomic<uint64_t> nextDesktopSerial{1};

// In seconds; timeoutFor falls back to it when neither the handle nor the system-wide element was
// given a time-out.
constexpr double kDefaultMessagingTimeout = 6.0;

// What an AXElement of this desktop points to. It names its target by serial, kind, pid and node
// id and holds no pointer into the model, so State::resolve can tell when the target is gone.
struct SimElementRef final : AXElement::Ref {
  enum class Kind { systemWide, application, node };
  uint64_t desktop = 0;
  Kind kind = Kind::node;
  pid_t pid = 0;
  NodeId node = 0;
  // The messaging time-out belongs to the handle, as it does on the platform.
  mutable std::optional<double> timeout;

  // The time-out takes no part: two handles to one element are equal even when their time-outs
  // differ.
  bool equals(const Ref& other) const override {
    const auto* o = dynamic_cast<const SimElementRef*>(&other);
    return o && o->desktop == desktop && o->kind == kind && o->pid == pid && o->node == node;
  }
  // Mixes the same four fields that equals compares, so equal handles hash alike. A field added to
  // one must be added to the other.
  std::size_t hash() const override {
    return std::hash<uint64_t>{}(desktop * 1000003u ^ (static_cast<uint64_t>(kind) << 60) ^
                                 (static_cast<uint64_t>(pid) << 32) ^ node);
  }
};

// Both ends are included: 54 and 63 are modifiers, 53 and 64 are not. The answer decides whether a
// key counts as flagsChanged or keyDown.
bool isModifierKey(uint16_t keyCode) { return keyCode >= 54 && keyCode <= 63; }

}  // namespace

// The data behind a desktop, together with the steps that need no clock or lock of their own. Its
// methods do not lock; SimulatedDesktop calls them with mutex_ held.
struct SimulatedDesktop::State {
  DesktopModel model;
  uint64_t serial = nextDesktopSerial++;
  std::vector<SceneLoader::ScriptResponse> scriptResponses;
  std::deque<std::string> scripts;
  size_t scriptBytes = 0;  // of every script kept but the newest
  std::map<std::string, std::string> commandLineTools;
  std::optional<double> processTimeout;  // set through the system-wide element
  CaptureSwitches capture;
  SceneSound sound;
  SpeechAuthorizationStatus speechPermission = SpeechAuthorizationStatus::authorized;
  int trustPrompts = 0;
  std::shared_ptr<TextRecognition> recognizer = std::make_shared<TesseractRecognizer>();
  Clock::TimePoint start;
  UserActivity user;
  EventRecorder recorder;
  // Key observers and notification observers draw from this one counter, so a token is not shared
  // between the two maps. It starts at 1.
  uint64_t nextToken = 1;
  std::map<uint64_t, KeyMonitor::Observer> keyObservers;
  std::map<uint64_t, std::pair<std::string, DistributedNotifications::Observer>> notificationObservers;
  // The socket each observer listens on for other processes' posts.
  std::map<uint64_t, NotificationRelay::Token> relayedObservers;

  // What the user has done by now with their own hardware reaches the desktop.
  // Returns the key downs the key monitors are to see, once the lock is released.
  std::vector<std::pair<KeyMonitor::Observer, KeyDown>> runUserInput(double now) {
    std::vector<std::pair<KeyMonitor::Observer, KeyDown>> notices;
    // Each action is applied with its own time and not with `now`: a key due at second 3 but
    // noticed at second 5 counts as input two seconds ago.
    for (const UserAction& action : user.takeDue(now)) {
      switch (action.kind) {
        case UserAction::Kind::key:
          userKey(action.keyCode, action.flags, action.seconds, notices);
          break;
        case UserAction::Kind::click:
          user.noteEvent(UserEventType::leftMouseDown, action.seconds);
          // The click lands where the pointer ends up, so a point off the displays is pulled onto
          // one first.
          model.pointer = model.clampToDisplays(action.at);
          model.click(model.pointer, MouseButton::left, std::nullopt, action.seconds);
          break;
        case UserAction::Kind::scroll:
          user.noteEvent(UserEventType::scrollWheel, action.seconds);
          model.scroll({action.dy, 0, std::nullopt}, std::nullopt);
          break;
      }
    }
    return notices;
  }

  // The user's own key press (down and up) at the frontmost application.
  void userKey(uint16_t keyCode, uint64_t flags, double seconds,
               std::vector<std::pair<KeyMonitor::Observer, KeyDown>>& notices) {
    const auto type = isModifierKey(keyCode) ? UserEventType::flagsChanged : UserEventType::keyDown;
    user.noteEvent(type, seconds);
    // The user's own keys go straight to the model. They are not entered in the recorder, which
    // keeps posted events, and ignoresPostedEvents does not hold them back.
    model.key({keyCode, true, flags, {}}, std::nullopt, seconds);
    model.key({keyCode, false, flags, {}}, std::nullopt, seconds);
    // Observers are copied into the list rather than called, because the caller still holds the
    // desktop's lock here and an observer that called back into the desktop would block on it.
    for (const auto& [token, observer] : keyObservers) notices.emplace_back(observer, KeyDown{keyCode, flags});
  }

  // Gives null for an empty handle, for a handle of another implementation and for one made by
  // another desktop; callers turn that into illegalArgument or do nothing.
  const SimElementRef* ref(const AXElement& element) const {
    const auto* r = dynamic_cast<const SimElementRef*>(element.ref());
    return r && r->desktop == serial ? r : nullptr;
  }

  // Makes a new reference on each call, with no time-out of its own. A time-out set on one handle
  // is therefore not found on a handle fetched later for the same element.
  AXElement handle(SimElementRef::Kind kind, pid_t pid, NodeId node) const {
    auto r = std::make_shared<SimElementRef>();
    r->desktop = serial;
    r->kind = kind;
    r->pid = pid;
    r->node = node;
    return AXElement(std::move(r));
  }

  // Application roots are handed out as application elements, like the
  // platform does for the parent of a window.
  AXElement handleForNode(NodeId id) {
    const SimNode& node = model.nodes.at(id);
    SimApplication* app = model.application(node.pid);
    if (app && app->root == id) return handle(SimElementRef::Kind::application, node.pid, 0);
    return handle(SimElementRef::Kind::node, node.pid, id);
  }

  std::vector<AXElement> handles(const std::vector<NodeId>& ids) {
    std::vector<AXElement> result;
    // Ids whose elements are gone are left out, so the list can be shorter than the ids given.
    for (NodeId id : ids)
      if (model.liveNode(id)) result.push_back(handleForNode(id));
    return result;
  }

  // The node a handle stands for: an application's root for an application
  // element. Errors as the platform gives them for gone processes and elements.
  AXResult<SimNode*> resolve(const SimElementRef* r) {
    // There are three outcomes: an error, a node, or a successful null for the system-wide
    // element, which has no node. Callers must test for null before they dereference.
    if (!r) return std::unexpected(AXError::illegalArgument);
    if (r->kind == SimElementRef::Kind::systemWide) return nullptr;
    if (r->kind == SimElementRef::Kind::application) {
      // A missing process gives cannotComplete, while a missing element below gives
      // invalidElement, so a caller can tell the two apart.
      SimApplication* app = model.application(r->pid);
      if (!app) return std::unexpected(AXError::cannotComplete);
      return &model.nodes.at(app->root);
    }
    SimNode* node = model.liveNode(r->node);
    if (!node) return std::unexpected(AXError::invalidElement);
    return node;
  }

  // The flag sits on the application's root node and holds for all its elements. An unknown pid
  // counts as responsive, so the request goes on to resolve and fails without waiting out the
  // time-out.
  bool unresponsive(pid_t pid) {
    SimApplication* app = model.application(pid);
    return app && model.nodes.at(app->root).unresponsive;
  }

  // No pid means the event was posted to the session, and such an event is not ignored here,
  // whatever application is in front.
  bool ignoresPosted(std::optional<pid_t> pid) {
    SimApplication* app = pid ? model.application(*pid) : nullptr;
    return app && app->ignoresPostedEvents;
  }

  double latency(pid_t pid) {
    SimApplication* app = model.application(pid);
    return app ? model.nodes.at(app->root).latency : 0;
  }

  RunningApplication describe(const SimApplication& app) const {
    RunningApplication r;
    r.pid = app.pid;
    r.bundleIdentifier = app.bundleIdentifier;
    r.localizedName = app.name;
    r.bundlePath = app.path;
    r.activationPolicy = app.policy;
    r.active = model.frontmost == app.pid;
    r.hidden = app.hidden;
    r.terminated = app.terminated;
    return r;
  }

  // Answers three attributes and refuses the rest. The role is available even with no application
  // in front, while the two focus attributes then give noValue.
  AXResult<AXValue> readSystemWide(std::string_view attribute) {
    SimApplication* front = model.application(model.frontmost);
    if (attribute == "AXRole") return AXValue(std::string("AXSystemWide"));
    if (attribute == "AXFocusedApplication") {
      if (!front) return std::unexpected(AXError::noValue);
      return AXValue(handle(SimElementRef::Kind::application, front->pid, 0));
    }
    if (attribute == "AXFocusedUIElement") {
      // The focused id can outlast its element, so it is checked for life before a handle is made
      // from it.
      if (!front || !model.liveNode(front->focused)) return std::unexpected(AXError::noValue);
      return AXValue(handleForNode(front->focused));
    }
    return std::unexpected(AXError::attributeUnsupported);
  }

  // Answers the attributes worked out from the model's state. For read, attributeUnsupported means
  // "look among the stored attributes", whereas noValue is a final answer, so the two must not be
  // swapped.
  AXResult<AXValue> readApplication(SimApplication& app, std::string_view attribute) {
    std::vector<NodeId> windows = model.windowsOf(app.pid);
    if (attribute == "AXWindows") return AXValue(handles(windows));
    if (attribute == "AXMainWindow" || attribute == "AXFocusedWindow") {
      // An id of 0 stands for no window, and the condition then falls through to noValue.
      if (NodeId id = model.focusedWindow(app.pid)) return AXValue(handleForNode(id));
      return std::unexpected(AXError::noValue);
    }
    if (attribute == "AXFocusedUIElement") {
      if (!model.liveNode(app.focused)) return std::unexpected(AXError::noValue);
      return AXValue(handleForNode(app.focused));
    }
    if (attribute == "AXMenuBar") {
      // The extras menu bar can be a child of the root as well, so it is stepped over and the
      // first other child with the menu bar role is taken.
      for (NodeId id : model.nodes.at(app.root).children) {
        if (id == app.extrasMenuBar) continue;
        auto role = model.nodes.at(id).attributes.find("AXRole");
        if (std::get<std::string>(role->second) == "AXMenuBar") return AXValue(handleForNode(id));
      }
      return std::unexpected(AXError::noValue);
    }
    if (attribute == "AXExtrasMenuBar") {
      if (!model.liveNode(app.extrasMenuBar)) return std::unexpected(AXError::noValue);
      return AXValue(handleForNode(app.extrasMenuBar));
    }
    if (attribute == "AXFrontmost") return AXValue(model.frontmost == app.pid);
    if (attribute == "AXHidden") return AXValue(app.hidden);
    return std::unexpected(AXError::attributeUnsupported);
  }

  // Looks first at what is derived from the tree and the application's state, then at the stored
  // attributes. Where both exist, the derived answer hides a stored one.
  AXResult<AXValue> read(const SimElementRef* r, std::string_view attribute) {
    auto node = resolve(r);
    if (!node) return std::unexpected(node.error());
    if (*node == nullptr) return readSystemWide(attribute);
    SimNode& n = **node;
    if (attribute == "AXChildren") return AXValue(handles(n.children));
    if (r->kind == SimElementRef::Kind::application) {
      // The application is dereferenced without a test because resolve has just found it under the
      // same lock.
      auto computed = readApplication(*model.application(r->pid), attribute);
      if (computed || computed.error() != AXError::attributeUnsupported) return computed;
    } else {
      const bool window = model.isWindow(n);
      if (attribute == "AXParent") {
        if (!model.liveNode(n.parent)) return std::unexpected(AXError::noValue);
        return AXValue(handleForNode(n.parent));
      }
      // A window is let through to the stored attributes, so it is not named as its own containing
      // window here.
      if ((attribute == "AXWindow" || attribute == "AXTopLevelUIElement") && !window) {
        NodeId w = model.windowOf(n.id);
        if (w == 0) return std::unexpected(AXError::noValue);
        return AXValue(handleForNode(w));
      }
      if (attribute == "AXFocused") {
        SimApplication* app = model.application(n.pid);
        // A window is focused when it comes first among its application's windows, whether or not
        // that application is frontmost.
        if (window) return AXValue(!model.windowsOf(n.pid).empty() && model.windowsOf(n.pid).front() == n.id);
        // Just elements whose AXFocused can be set get the live answer; others fall through to a
        // stored value, or to attributeUnsupported.
        if (n.settable.contains("AXFocused")) return AXValue(app && app->focused == n.id);
      }
    }
    auto stored = n.attributes.find(attribute);
    if (stored == n.attributes.end()) return std::unexpected(AXError::attributeUnsupported);
    return std::visit([](const auto& v) { return AXValue(v); }, stored->second);
  }

  // Checks run from general to particular: the handle, the attribute's settability, the element's
  // policy for AXValue, then the attributes with an effect of their own. Whatever is left is
  // stored as plain data.
  AXStatus write(const SimElementRef* r, std::string_view attribute, const AXValue& value, double now) {
    auto node = resolve(r);
    if (!node) return std::unexpected(node.error());
    if (*node == nullptr) return std::unexpected(AXError::attributeUnsupported);
    SimNode& n = **node;
    if (r->kind == SimElementRef::Kind::application) {
      if (attribute == "AXFrontmost" && std::holds_alternative<bool>(value)) {
        // Writing false succeeds and changes nothing, since no other application is named to come
        // forward.
        if (std::get<bool>(value)) model.activate(r->pid);
        return {};
      }
      if (attribute == "AXHidden" && std::holds_alternative<bool>(value)) {
        model.application(r->pid)->hidden = std::get<bool>(value);
        return {};
      }
      return std::unexpected(AXError::attributeUnsupported);
    }
    if (!n.settable.contains(attribute)) return std::unexpected(AXError::attributeUnsupported);
    // The two policies look different to a caller: `refuse` reports an error, while `ignore` on
    // the next test reports success and leaves the old value, which shows up only when it is read
    // back.
    if (attribute == "AXValue" && n.valueWrites == SimNode::ValueWrites::refuse)
      return std::unexpected(AXError::attributeUnsupported);
    if (attribute == "AXValue" && n.valueWrites == SimNode::ValueWrites::ignore) return {};
    auto current = n.attributes.find(attribute);
    if (attribute == "AXPosition") {
      const auto* p = std::get_if<Point>(&value);
      if (!p) return std::unexpected(AXError::illegalArgument);
      Point old = current != n.attributes.end() ? std::get<Point>(current->second) : Point{};
      // The move is passed on as an offset so that the children travel with the element. From
      // (100, 100) to (130, 90) the whole subtree shifts by 30 and -10; an element without a
      // stored position starts from (0, 0).
      model.moveSubtree(n.id, p->x - old.x, p->y - old.y);
      return {};
    }
    if (attribute == "AXFocused") {
      const auto* b = std::get_if<bool>(&value);
      if (!b) return std::unexpected(AXError::illegalArgument);
      // A window is raised and a control gets the focus. False is accepted and takes no focus
      // away.
      if (*b) model.isWindow(n) ? model.raise(n.id) : model.focus(n.id);
      return {};
    }
    if (attribute == "AXMain") {
      const auto* b = std::get_if<bool>(&value);
      if (!b) return std::unexpected(AXError::illegalArgument);
      if (*b) model.raise(n.id);
      return {};
    }
    // Five kinds of value can be stored; anything else an AXValue may hold, such as an element
    // handle, is refused as illegalArgument.
    StoredValue stored;
    if (const auto* text = std::get_if<std::string>(&value)) {
      stored = *text;
    } else if (const auto* number = std::get_if<double>(&value)) {
      stored = *number;
    } else if (const auto* flag = std::get_if<bool>(&value)) {
      stored = *flag;
    } else if (const auto* size = std::get_if<Size>(&value)) {
      stored = *size;
    } else if (const auto* point = std::get_if<Point>(&value)) {
      stored = *point;
    } else {
      return std::unexpected(AXError::illegalArgument);
    }
    // A value keeps its type: a text field takes text, a slider a number.
    if (current != n.attributes.end() && current->second.index() != stored.index())
      return std::unexpected(AXError::illegalArgument);
    // A settable attribute with no value yet is created here and takes the type of this first
    // write, which later writes must then match.
    n.attributes[std::string(attribute)] = stored;
    // The old selection went with the old text. If it stayed set, the next character typed into an
    // address bar would clear the value just written.
    n.selectedAll = false;
    (void)now;
    return {};
  }
};

std::expected<std::shared_ptr<SimulatedDesktop>, std::string> SimulatedDesktop::fromSceneText(
    std::string_view text, std::shared_ptr<Clock> clock) {
  auto scene = SceneLoader::parse(text);
  if (!scene) return std::unexpected(scene.error());
  return fromScene(std::move(*scene), std::move(clock));
}

// Takes the scene apart into a State and leaves the scene moved from. Each part is copied over by
// name, so a member added to Scene has no effect on the desktop until it gets a line here.
std::shared_ptr<SimulatedDesktop> SimulatedDesktop::fromScene(SceneLoader::Scene&& scene, std::shared_ptr<Clock> clock) {
  auto state = std::make_unique<State>();
  state->model = std::move(scene.model);
  state->scriptResponses = std::move(scene.scripts);
  state->user = std::move(scene.user);
  state->commandLineTools = std::move(scene.commandLineTools);
  state->capture = std::move(scene.capture);
  state->sound = std::move(scene.sound);
  state->speechPermission = scene.speechPermission;
  return std::make_shared<SimulatedDesktop>(std::move(state), std::move(clock));
}

std::expected<std::shared_ptr<SimulatedDesktop>, std::string> SimulatedDesktop::fromSceneFile(
    const std::string& path, std::shared_ptr<Clock> clock) {
  auto scene = SceneLoader::load(path);
  if (!scene) return std::unexpected(scene.error());
  return fromScene(std::move(*scene), std::move(clock));
}

std::shared_ptr<SimulatedDesktop> SimulatedDesktop::makeDefault(std::shared_ptr<Clock> clock) {
  // value() throws if the built-in scene does not parse, so that scene has to stay valid.
  return fromSceneText(SceneLoader::defaultSceneText(), std::move(clock)).value();
}

// A null clock stands for the system clock. The overlay, the sound and the speech are built from
// state_ and clock_, and C++ initialises members in the order of their declaration, so the class
// must declare those two first.
SimulatedDesktop::SimulatedDesktop(std::unique_ptr<State> state, std::shared_ptr<Clock> clock)
    : state_(std::move(state)),
      clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()),
      overlay_(std::make_unique<SimulatedOverlay>(clock_)),
      audio_(std::make_shared<SimulatedSystemAudio>(state_->sound, clock_)),
      speech_(std::make_shared<SimulatedSpeechRecognition>(state_->speechPermission)) {
  // All times on this desktop are seconds counted from this moment, which is when it was built and
  // not when its scene was written.
  state_->start = clock_->now();
}

// The lock covers fetching the reference, not its use. The object belongs to this desktop until
// setSystemAudioCapture replaces it, so install a replacement before handing out references.
SystemAudioCapture& SimulatedDesktop::audioCapture() {
  MutexLock lock(mutex_);
  return *audio_;
}

SpeechRecognition& SimulatedDesktop::speechRecognition() {
  MutexLock lock(mutex_);
  return *speech_;
}

void SimulatedDesktop::setSystemAudioCapture(std::shared_ptr<SystemAudioCapture> capture) {
  MutexLock lock(mutex_);
  audio_ = std::move(capture);
}

// Replaces the object behind speechRecognition and gives up this desktop's share in the old one,
// so references fetched earlier should no longer be in use.
void SimulatedDesktop::setSpeechRecognition(std::shared_ptr<SpeechRecognition> speech) {
  MutexLock lock(mutex_);
  speech_ = std::move(speech);
}

SimulatedDesktop::~SimulatedDesktop() = default;

double SimulatedDesktop::secondsNow() { return clock_->secondsSince(state_->start); }

// Changes scheduled for later take effect when a method calls this, not on a thread of their own.
// It needs mutex_ held, and handles should be resolved after it because it can alter the tree.
void SimulatedDesktop::runDueReactions() { state_->model.runDue(secondsNow()); }

// The handle's own time-out comes before the system-wide one, and that before the default. With 3
// set system-wide and 1.5 on one handle, that handle waits 1.5 and the others 3.
double SimulatedDesktop::timeoutFor(const AXElement& element) {
  const auto* r = state_->ref(element);
  if (r && r->timeout) return *r->timeout;
  return state_->processTimeout.value_or(kDefaultMessagingTimeout);
}

// ---- Accessibility ----

bool SimulatedDesktop::isProcessTrusted(bool prompt) {
  MutexLock lock(mutex_);
  // Counts the requests that would have shown the permission prompt; it grants nothing.
  if (prompt && !state_->model.trusted) ++state_->trustPrompts;
  return state_->model.trusted;
}

// The pid is not checked, so a handle can be had for a process that does not exist; its attribute
// requests then end in cannotComplete.
AXElement SimulatedDesktop::applicationElement(pid_t pid) {
  MutexLock lock(mutex_);
  return state_->handle(SimElementRef::Kind::application, pid, 0);
}

AXElement SimulatedDesktop::systemWideElement() {
  MutexLock lock(mutex_);
  return state_->handle(SimElementRef::Kind::systemWide, 0, 0);
}

void SimulatedDesktop::setMessagingTimeout(const AXElement& element, double seconds) {
  MutexLock lock(mutex_);
  const auto* r = state_->ref(element);
  if (!r) return;
  // The system-wide element sets the default for handles without a time-out of their own; other
  // elements keep theirs on the handle itself. A handle from another desktop was dropped above.
  if (r->kind == SimElementRef::Kind::systemWide) {
    state_->processTimeout = seconds;
  } else {
    r->timeout = seconds;
  }
}

// Every request runs through here: an untrusted process is refused, and an
// application that does not answer costs the caller the whole time-out.
template <typename Body>
auto SimulatedDesktop::request(const AXElement& element, Body body) {
  // Filled in under the lock and slept on after it is released, so that a slow application holds
  // up its caller and not the other threads using the desktop.
  double waitSeconds = 0;
  auto outcome = [&]() {
    MutexLock lock(mutex_);
    runDueReactions();
    const SimElementRef* r = state_->ref(element);
    using Result = decltype(body(r));
    // Trust comes before the handle is looked at, so an untrusted caller gets apiDisabled even for
    // an invalid element.
    if (!state_->model.trusted) return Result(std::unexpected(AXError::apiDisabled));
    if (r && r->kind != SimElementRef::Kind::systemWide && state_->unresponsive(r->pid)) {
      // The body does not run for an unresponsive application: nothing is read or changed, and the
      // caller pays the time-out in force for this handle.
      waitSeconds = timeoutFor(element);
      return Result(std::unexpected(AXError::cannotComplete));
    }
    // A slow application does answer. The body runs at once and the delay follows, so another
    // thread can see a change before the call that made it returns.
    if (r && r->kind != SimElementRef::Kind::systemWide) waitSeconds = state_->latency(r->pid);
    return body(r);
  }();
  if (waitSeconds > 0) clock_->sleepForSeconds(waitSeconds);
  return outcome;
}

AXResult<AXValue> SimulatedDesktop::copyAttributeValue(const AXElement& element, std::string_view attribute) {
  return request(element, [&](const SimElementRef* r) REQUIRES(mutex_) { return state_->read(r, attribute); });
}

AXResult<bool> SimulatedDesktop::isAttributeSettable(const AXElement& element, std::string_view attribute) {
  return request(element, [&](const SimElementRef* r) REQUIRES(mutex_) -> AXResult<bool> {
                      auto node = state_->resolve(r);
                      if (!node) return std::unexpected(node.error());
                      if (*node == nullptr) return false;
                      // These two are the attributes State::write accepts on an application, so
                      // the two lists have to change together.
                      if (r->kind == SimElementRef::Kind::application)
                        return attribute == "AXFrontmost" || attribute == "AXHidden";
                      return (*node)->settable.contains(attribute);
                    });
}

AXStatus SimulatedDesktop::setAttributeValue(const AXElement& element, std::string_view attribute,
                                             const AXValue& value) {
  return request(element, [&](const SimElementRef* r) REQUIRES(mutex_) {
    return state_->write(r, attribute, value, secondsNow());
  });
}

AXResult<std::vector<std::string>> SimulatedDesktop::copyActionNames(const AXElement& element) {
  return request(element, [&](const SimElementRef* r) REQUIRES(mutex_) -> AXResult<std::vector<std::string>> {
                      auto node = state_->resolve(r);
                      if (!node) return std::unexpected(node.error());
                      // The system-wide element has no actions, and that is an empty list rather
                      // than an error.
                      if (*node == nullptr) return std::vector<std::string>{};
                      return (*node)->actions;
                    });
}

AXStatus SimulatedDesktop::performAction(const AXElement& element, std::string_view action) {
  return request(element, [&](const SimElementRef* r) REQUIRES(mutex_) -> AXStatus {
                      auto node = state_->resolve(r);
                      if (!node) return std::unexpected(node.error());
                      // Only listed actions go through, so an unlisted one fails even on a
                      // disabled control, while a listed one on a disabled control succeeds
                      // without effect.
                      if (*node == nullptr || std::ranges::find((*node)->actions, action) == (*node)->actions.end())
                        return std::unexpected(AXError::actionUnsupported);
                      // A disabled control accepts the request and does nothing.
                      auto enabled = (*node)->attributes.find("AXEnabled");
                      if (enabled != (*node)->attributes.end() && std::get_if<bool>(&enabled->second) &&
                          !std::get<bool>(enabled->second))
                        return {};
                      state_->model.perform((*node)->id, action, secondsNow());
                      return {};
                    });
}

AXResult<AXElement> SimulatedDesktop::elementAtPosition(const AXElement& root, float x, float y) {
  return request(root, [&](const SimElementRef* r) REQUIRES(mutex_) -> AXResult<AXElement> {
                      if (!r) return std::unexpected(AXError::illegalArgument);
                      // Left empty for the system-wide element, which searches all applications;
                      // an application element narrows the search to its own process.
                      std::optional<pid_t> only;
                      if (r->kind == SimElementRef::Kind::application) {
                        if (!state_->model.application(r->pid)) return std::unexpected(AXError::cannotComplete);
                        only = r->pid;
                      } else if (r->kind == SimElementRef::Kind::node) {
                        // A search can start from the whole desktop or from an application, but
                        // not from an element inside one.
                        return std::unexpected(AXError::illegalArgument);
                      }
                      NodeId hit = state_->model.hitTest({x, y}, only);
                      if (hit == 0) return std::unexpected(AXError::noValue);
                      return state_->handleForNode(hit);
                    });
}

// Answered from the handle alone, without going through request: it needs no trust, costs no
// latency and still works after the process has gone.
AXResult<pid_t> SimulatedDesktop::processId(const AXElement& element) {
  MutexLock lock(mutex_);
  const SimElementRef* r = state_->ref(element);
  if (!r || r->kind == SimElementRef::Kind::systemWide) return std::unexpected(AXError::illegalArgument);
  return r->pid;
}

// ---- Workspace ----

std::vector<RunningApplication> SimulatedDesktop::runningApplications() {
  MutexLock lock(mutex_);
  runDueReactions();
  std::vector<RunningApplication> result;
  for (const auto& app : state_->model.applications)
    if (!app.terminated) result.push_back(state_->describe(app));
  return result;
}

std::optional<RunningApplication> SimulatedDesktop::frontmostApplication() {
  MutexLock lock(mutex_);
  runDueReactions();
  SimApplication* app = state_->model.application(state_->model.frontmost);
  if (!app) return std::nullopt;
  return state_->describe(*app);
}

std::optional<RunningApplication> SimulatedDesktop::runningApplication(pid_t pid) {
  MutexLock lock(mutex_);
  SimApplication* app = state_->model.application(pid);
  if (!app) return std::nullopt;
  return state_->describe(*app);
}

std::optional<std::string> SimulatedDesktop::applicationPathForBundleIdentifier(const std::string& bundleIdentifier) {
  MutexLock lock(mutex_);
  // Identifiers are compared without regard to case, so "com.Example.App" finds "com.example.app".
  // The argument is a copy, which leaves the stored identifier as it was.
  auto lower = [](std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
  };
  // Searches the installed applications, running or not, skips those without an identifier and
  // returns the first match.
  for (const auto& app : state_->model.installed)
    if (app.bundleIdentifier && lower(*app.bundleIdentifier) == lower(bundleIdentifier)) return app.path;
  return std::nullopt;
}

bool SimulatedDesktop::fileExists(const std::string& path) {
  {
    // The scene's applications exist only in the model, so they are looked up first. The lock is
    // dropped before the real file system is asked.
    MutexLock lock(mutex_);
    for (const auto& app : state_->model.installed)
      if (app.path == path) return true;
  }
  // With an error code passed in, exists does not throw for a path it fails to examine; the answer
  // is then false.
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// Tries three ways in order: the Mission Control case, an instance already running at this path,
// then a launch. A path that is not an installed application ends before any of them.
std::expected<RunningApplication, std::string> SimulatedDesktop::openApplication(const std::string& path) {
  MutexLock lock(mutex_);
  DesktopModel& model = state_->model;
  const std::string bundleName = std::filesystem::path(path).filename().string();
  const InstalledApplication* installed = nullptr;
  for (const auto& app : model.installed)
    if (app.path == path) installed = &app;
  if (!installed) {
    std::error_code error;
    // The two messages separate a path that exists on this machine but is no application of the
    // scene from one that is not there at all.
    if (std::filesystem::exists(path, error))
      return std::unexpected("The application “" + bundleName + "” can’t be opened.");
    return std::unexpected("The file “" + bundleName + "” couldn’t be opened because there is no such file.");
  }
  if (auto shown = SimulatedSystemUi::openMissionControl(model, *installed))
    return state_->describe(*model.application(*shown));
  for (auto& app : model.applications) {
    // A running instance is brought forward instead of starting a second one, and a terminated
    // entry with the same path is passed over.
    if (!app.terminated && app.path == path) {
      model.activate(app.pid);
      return state_->describe(app);
    }
  }
  pid_t pid = *model.launch(*installed);
  return state_->describe(*model.application(pid));
}

bool SimulatedDesktop::openURL(const std::string& url) {
  // A file address opens only when the file is there, as on the desktop.
  if (url.starts_with("file://")) {
    std::string path = url.substr(7);
    // The query and fragment are cut off while the path is still encoded, so a "?" written as %3F
    // stays part of the file name.
    path = path.substr(0, path.find_first_of("?#"));
    if (!path.starts_with('/')) path = path.substr(std::min(path.find('/'), path.size()));
    std::error_code error;
    if (!std::filesystem::exists(URLText::percentDecoded(path), error)) return false;
  }
  MutexLock lock(mutex_);
  state_->model.openedURLs.push_back(url);
  return true;
}

void SimulatedDesktop::revealInFileViewer(const std::vector<std::string>& paths) {
  MutexLock lock(mutex_);
  auto& revealed = state_->model.revealedPaths;
  // Paths are added in call order and kept for revealedPaths; whether they exist is not looked at.
  revealed.insert(revealed.end(), paths.begin(), paths.end());
}

bool SimulatedDesktop::activate(pid_t pid) {
  MutexLock lock(mutex_);
  // Reactions already due run first, so the request is judged against the desktop as it stands at
  // this moment.
  runDueReactions();
  return state_->model.requestActivation(pid, secondsNow());
}

bool SimulatedDesktop::hide(pid_t pid) {
  MutexLock lock(mutex_);
  SimApplication* app = state_->model.application(pid);
  if (!app) return false;
  // Just the flag changes, and the frontmost application stays as it is. Hiding an application
  // that is already hidden succeeds too.
  app->hidden = true;
  return true;
}

bool SimulatedDesktop::unhide(pid_t pid) {
  MutexLock lock(mutex_);
  SimApplication* app = state_->model.application(pid);
  if (!app) return false;
  app->hidden = false;
  return true;
}

bool SimulatedDesktop::terminate(pid_t pid) {
  MutexLock lock(mutex_);
  SimApplication* app = state_->model.application(pid);
  // An application that refuses to quit gives the same false as an unknown pid and keeps running.
  if (!app || app->refusesQuit) return false;
  state_->model.terminate(pid);
  return true;
}

// ---- Displays ----

std::vector<Display> SimulatedDesktop::activeDisplays() {
  MutexLock lock(mutex_);
  return state_->model.displays;
}

// ---- Input ----

void SimulatedDesktop::postMouse(const MouseEvent& event, std::optional<pid_t> pid) {
  // Key presses the user made in the meantime come to light here as well. Their observers are
  // gathered under the lock and called after it, so they may call back into the desktop.
  std::vector<std::pair<KeyMonitor::Observer, KeyDown>> notices;
  {
    MutexLock lock(mutex_);
    const double now = secondsNow();
    // The user's due input comes first, then due reactions, then this event. In another order the
    // event could hit an element that should already have moved or gone.
    notices = state_->runUserInput(now);
    runDueReactions();
    DesktopModel& model = state_->model;
    // Recorded before clamping, so postedEvents shows the location the caller asked for and not
    // where the pointer ended up.
    state_->recorder.record({now, pid, event});
    Point at = event.location;
    // An event posted to one process leaves the pointer alone and does not count as input by the
    // user; its location is used as given.
    if (!pid) {
      // The real pointer stays on the displays, wherever the event asked for.
      at = model.clampToDisplays(at);
      model.pointer = at;
      // Events posted to the session count as input, as the hardware's do.
      if (event.kind == MouseEventKind::down && event.button != MouseButton::center)
        state_->user.noteEvent(
            event.button == MouseButton::right ? UserEventType::rightMouseDown : UserEventType::leftMouseDown, now);
    }
    if (state_->ignoresPosted(pid)) {
      // Arrives, and is ignored.
    } else if (event.kind == MouseEventKind::down) {
      // Remembers the pressed element for the release; 0 means the press hit nothing.
      model.mouseDownNode = model.hitTest(at, pid);
    } else if (event.kind == MouseEventKind::up) {
      // A click is a press and a release on the same element.
      const NodeId down = std::exchange(model.mouseDownNode, 0);
      // The release is tested against the tree as it is now. Press on one button and release on
      // another, and no click follows; the remembered press is cleared either way, so a second
      // release does nothing.
      if (down != 0 && down == model.hitTest(at, pid)) model.click(at, event.button, pid, now);
    }
  }
  for (const auto& [observer, key] : notices) observer(key);
}

void SimulatedDesktop::postScroll(const ScrollEvent& event, std::optional<pid_t> pid) {
  std::vector<std::pair<KeyMonitor::Observer, KeyDown>> notices;
  {
    MutexLock lock(mutex_);
    const double now = secondsNow();
    notices = state_->runUserInput(now);
    runDueReactions();
    state_->recorder.record({now, pid, event});
    // Only a scroll posted to the session resets the scroll idle time; one sent to a single
    // process leaves it running.
    if (!pid) state_->user.noteEvent(UserEventType::scrollWheel, now);
    if (!state_->ignoresPosted(pid)) state_->model.scroll(event, pid);
  }
  for (const auto& [observer, key] : notices) observer(key);
}

void SimulatedDesktop::postKey(const KeyEvent& event, std::optional<pid_t> pid) {
  std::vector<std::pair<KeyMonitor::Observer, KeyDown>> notices;
  {
    MutexLock lock(mutex_);
    const double now = secondsNow();
    notices = state_->runUserInput(now);
    runDueReactions();
    state_->recorder.record({now, pid, event});
    if (!pid) {
      const auto type = isModifierKey(event.keyCode) ? UserEventType::flagsChanged : UserEventType::keyDown;
      // A modifier changes the flags when pressed and again when released, so both count as input.
      // Another key counts on its press alone.
      if (event.down || type == UserEventType::flagsChanged) state_->user.noteEvent(type, now);
      // Key downs reaching the session are what the key monitors see.
      if (event.down)
        for (const auto& [token, observer] : state_->keyObservers)
          notices.emplace_back(observer, KeyDown{event.keyCode, event.flags});
    }
    // Presses and releases both go on to the model, and with a pid the event goes to that process
    // without the key monitors seeing it.
    if (!state_->ignoresPosted(pid)) state_->model.key(event, pid, now);
  }
  for (const auto& [observer, key] : notices) observer(key);
}

std::optional<Point> SimulatedDesktop::pointerLocation() {
  MutexLock lock(mutex_);
  return state_->model.pointer;
}

void SimulatedDesktop::warpPointer(Point point) {
  MutexLock lock(mutex_);
  // Moves the pointer without an event: nothing is recorded, nothing is clicked and the idle times
  // go on counting.
  state_->model.pointer = state_->model.clampToDisplays(point);
}

double SimulatedDesktop::secondsSinceLastEvent(UserEventType type) {
  std::vector<std::pair<KeyMonitor::Observer, KeyDown>> notices;
  double seconds = 0;
  {
    MutexLock lock(mutex_);
    const double now = secondsNow();
    // The user's due input is applied before the idle time is read. Without this, a key pressed a
    // second ago but not yet noticed would be missed and the user would seem idle for longer.
    notices = state_->runUserInput(now);
    seconds = now - state_->user.lastEvent(type);
  }
  for (const auto& [observer, key] : notices) observer(key);
  return seconds;
}

std::vector<PostedEvent> SimulatedDesktop::postedEvents() const {
  MutexLock lock(mutex_);
  return state_->recorder.events();
}

void SimulatedDesktop::clearPostedEvents() {
  MutexLock lock(mutex_);
  state_->recorder.clear();
}

bool SimulatedDesktop::mirrorPostedEvents(const std::string& path) {
  MutexLock lock(mutex_);
  return state_->recorder.mirrorTo(path);
}

// ---- Key monitor ----

KeyMonitor::Token SimulatedDesktop::addKeyDownObserver(KeyMonitor::Observer observer) {
  MutexLock lock(mutex_);
  const uint64_t token = state_->nextToken++;
  state_->keyObservers.emplace(token, std::move(observer));
  return token;
}

void SimulatedDesktop::removeKeyDownObserver(KeyMonitor::Token token) {
  MutexLock lock(mutex_);
  // An unknown token is harmless. A notice gathered before the removal can still arrive once,
  // because observers are called from copies outside the lock.
  state_->keyObservers.erase(token);
}

// ---- Screen capture ----

bool SimulatedDesktop::preflightAccess() {
  MutexLock lock(mutex_);
  return state_->model.screenRecordingAllowed;
}

// Shows no prompt and changes nothing: the answer is the permission as it stands, which
// setScreenRecordingAllowed controls.
bool SimulatedDesktop::requestAccess() { return preflightAccess(); }

bool SimulatedDesktop::screenshotManagerAvailable() {
  MutexLock lock(mutex_);
  return state_->capture.screenshotManager;
}

std::expected<ShareableContent, std::string> SimulatedDesktop::shareableContent(bool onScreenWindowsOnly) {
  MutexLock lock(mutex_);
  runDueReactions();
  const DesktopModel& model = state_->model;
  // The permission is tested before the scene's own error, so a refused capture reads the same
  // whatever failure the scene prescribes.
  if (!model.screenRecordingAllowed) return std::unexpected("The user declined screen recording for this application.");
  if (state_->capture.shareableContentError) return std::unexpected(*state_->capture.shareableContentError);
  ShareableContent content;
  for (const auto& d : model.displays)
    content.displays.push_back({d.id, static_cast<int>(d.frame.size.width), static_cast<int>(d.frame.size.height),
                                d.frame});
  // Missing identifiers and names become empty strings, because the entries have no way to say
  // "none".
  for (const auto& app : model.applications)
    if (!app.terminated)
      content.applications.push_back({app.pid, app.bundleIdentifier.value_or(""), app.name.value_or("")});
  for (NodeId id : model.windowOrder) {
    const bool onScreen = model.visible(id);
    // Windows that are not visible stay in the list, marked as off screen, unless the caller asked
    // for visible ones only.
    if (onScreenWindowsOnly && !onScreen) continue;
    const SimNode& window = model.nodes.at(id);
    auto title = window.attributes.find("AXTitle");
    // The node id serves as the window id, and captureImage looks the window up by it again. It is
    // narrowed to 32 bits here, so node ids have to fit that range.
    content.windows.push_back({static_cast<uint32_t>(id), window.pid,
                               title != window.attributes.end() ? std::get<std::string>(title->second) : "",
                               model.frame(window).value_or(Rect{}), onScreen});
  }
  return content;
}

std::expected<Image, std::string> SimulatedDesktop::captureImage(const CaptureFilter& filter,
                                                                 const CaptureConfiguration& configuration) {
  MutexLock lock(mutex_);
  runDueReactions();
  const DesktopModel& model = state_->model;
  if (!model.screenRecordingAllowed) return std::unexpected("The user declined screen recording for this application.");
  if (state_->capture.captureError) return std::unexpected(*state_->capture.captureError);
  Compositor::Scope scope;
  // A size the caller left out is passed on as 0.
  scope.pixelWidth = configuration.width.value_or(0);
  scope.pixelHeight = configuration.height.value_or(0);
  auto display = [&](uint32_t id) -> const Display* {
    for (const auto& d : model.displays)
      if (d.id == id) return &d;
    return nullptr;
  };
  if (const auto* window = std::get_if<CaptureFilter::Window>(&filter.target)) {
    auto it = model.nodes.find(window->windowId);
    // A window id can be older than the window, so the node must exist, be alive and be a window
    // before its frame is used.
    if (it == model.nodes.end() || !it->second.alive || !model.isWindow(it->second))
      return std::unexpected("The window is no longer available.");
    scope.region = model.frame(it->second).value_or(Rect{});
    scope.onlyWindow = it->first;
  } else if (const auto* including = std::get_if<CaptureFilter::DisplayIncluding>(&filter.target)) {
    const Display* d = display(including->displayId);
    if (!d) return std::unexpected("The display is no longer available.");
    scope.region = d->frame;
    // The pid list is copied into the test, so the scope does not lean on the filter. An empty
    // list lets no application through.
    scope.includes = [pids = including->applications](pid_t pid) { return std::ranges::find(pids, pid) != pids.end(); };
  } else {
    const auto& excluding = std::get<CaptureFilter::DisplayExcluding>(filter.target);
    const Display* d = display(excluding.displayId);
    if (!d) return std::unexpected("The display is no longer available.");
    scope.region = d->frame;
    // The same search with the opposite sense: with 500 in the list, the including filter draws
    // only that process and this one draws all but it.
    scope.includes = [pids = excluding.applications](pid_t pid) { return std::ranges::find(pids, pid) == pids.end(); };
  }
  return Compositor::render(model, scope);
}

std::optional<Image> SimulatedDesktop::desktopImage(const std::vector<pid_t>& excludedApplications) {
  MutexLock lock(mutex_);
  runDueReactions();
  const DesktopModel& model = state_->model;
  if (!model.screenRecordingAllowed || model.displays.empty()) return std::nullopt;
  // The union starts from a real display rather than an empty rectangle, which would pull the
  // point (0, 0) in. Displays at (0, 0) of 1440 by 900 and at (1440, 0) of 1920 by 1080 give a
  // region of 3360 by 1080.
  Rect all = model.displays.front().frame;
  for (const auto& d : model.displays) {
    const double minX = std::min(all.minX(), d.frame.minX()), minY = std::min(all.minY(), d.frame.minY());
    const double maxX = std::max(all.maxX(), d.frame.maxX()), maxY = std::max(all.maxY(), d.frame.maxY());
    all = {{minX, minY}, {maxX - minX, maxY - minY}};
  }
  Compositor::Scope scope;
  scope.region = all;
  // The agent cursor's layer floats above every window.
  auto overlay = overlay_->latestFrame();
  // The scope points into `overlay`, so that local has to live until the rendering below is done.
  if (overlay) scope.overlay = {&overlay->pixels, overlay->frame.origin};
  // Capturing the list by reference is enough because the scope does not outlive this call. With
  // nothing to exclude, the test stays unset.
  if (!excludedApplications.empty())
    scope.includes = [&excludedApplications](pid_t pid) { return std::ranges::find(excludedApplications, pid) == excludedApplications.end(); };
  auto image = Compositor::render(model, scope);
  // The reason for a failed rendering is dropped, so callers cannot tell it from a missing
  // permission or a desktop without displays.
  if (!image) return std::nullopt;
  return std::move(*image);
}

// ---- Text recognition ----

std::expected<std::vector<RecognizedLine>, std::string> SimulatedDesktop::recognizeText(
    const Image& image, const std::vector<std::string>& languages) {
  std::shared_ptr<TextRecognition> recognizer;
  {
    MutexLock lock(mutex_);
    // Copying the pointer lets the recognition run without the lock and keeps the recognizer alive
    // if setTextRecognizer replaces it meanwhile.
    recognizer = state_->recognizer;
  }
  if (!recognizer) return std::unexpected("Text recognition is not available on this desktop.");
  return recognizer->recognizeText(image, languages);
}

// ---- Scripts ----

ScriptOutcome SimulatedDesktop::runAppleScript(const std::string& script, double timeoutSeconds) {
  MutexLock lock(mutex_);
  auto& kept = state_->scripts;
  // The script that was newest until now starts to count once another follows it. With sizes 10
  // and 20 kept the total is 10; adding one of 5 makes it 30.
  if (!kept.empty()) state_->scriptBytes += kept.back().size();
  kept.push_back(script);
  // Drops the oldest until both limits hold. The byte limit leaves the newest script in place
  // whatever its size, and since that one is not in the total, the subtraction removes just bytes
  // that were added.
  while (kept.size() > kKeptScripts || (kept.size() > 1 && state_->scriptBytes > kKeptScriptBytes)) {
    state_->scriptBytes -= kept.front().size();
    kept.pop_front();
  }
  // The first response whose text occurs in the script wins, so a specific text has to stand
  // before a more general one.
  for (const auto& response : state_->scriptResponses) {
    if (script.find(response.contains) == std::string::npos) continue;
    // The time-out is reported at once, without waiting for it to pass. Fractions are cut off in
    // the message, so 12.9 reads as 12s.
    if (!response.timedOut) return response.outcome;
    // What the process runner reports when it kills osascript at the deadline.
    return {response.outcome.output + "\n\n[TIMED OUT after " + std::to_string(static_cast<long long>(timeoutSeconds)) +
                "s and the command was killed. Raise the timeout argument.]",
            -1};
  }
  // A script without a matching response gets a default outcome, so an unexpected script shows up
  // in recordedScripts rather than as an error from here.
  return {};
}

// ---- Distributed notifications ----

void SimulatedDesktop::post(const std::string& name, const std::string& object) {
  std::vector<DistributedNotifications::Observer> observers;
  {
    MutexLock lock(mutex_);
    // Matching observers are copied so that they run without the lock and may post, add or remove
    // observers themselves. One removed in the meantime may still be called once.
    for (const auto& [token, entry] : state_->notificationObservers)
      if (entry.first == name) observers.push_back(entry.second);
  }
  for (const auto& observer : observers) observer(name, object);
  // Observers on this desktop hear the post first; then the name alone goes to the relay, if the
  // process has one.
  if (auto* relay = NotificationRelay::process()) relay->post(name);
}

DistributedNotifications::Token SimulatedDesktop::addObserver(const std::string& name,
                                                              DistributedNotifications::Observer observer) {
  MutexLock lock(mutex_);
  const uint64_t token = state_->nextToken++;
  // The relay's callback takes a copy of the observer, so this has to come before the observer is
  // moved into the map below.
  if (auto* relay = NotificationRelay::process()) {
    // Another process's post carries the name only, so its object is empty.
    auto relayed = relay->listen(name, [observer](const std::string& posted) { observer(posted, ""); });
    // A 0 means the relay is not listening. The observer still hears posts made on this desktop,
    // and removeObserver finds nothing to stop.
    if (relayed != 0) state_->relayedObservers.emplace(token, relayed);
  }
  state_->notificationObservers.emplace(token, std::make_pair(name, std::move(observer)));
  return token;
}

void SimulatedDesktop::removeObserver(DistributedNotifications::Token token) {
  NotificationRelay::Token relayed = 0;
  {
    MutexLock lock(mutex_);
    state_->notificationObservers.erase(token);
    if (auto found = state_->relayedObservers.find(token); found != state_->relayedObservers.end()) {
      // The relay's token is carried out of the locked block so that the listening can be stopped
      // after the lock is released.
      relayed = found->second;
      state_->relayedObservers.erase(found);
    }
  }
  // Outside the desktop's lock: stopping waits for a delivery in progress.
  if (relayed != 0) NotificationRelay::process()->stop(relayed);
}

// ---- The person at the desktop ----

void SimulatedDesktop::userPressesKey(uint16_t keyCode, uint64_t modifierFlags) {
  std::vector<std::pair<KeyMonitor::Observer, KeyDown>> notices;
  {
    MutexLock lock(mutex_);
    const double now = secondsNow();
    // Input the user had due before this press is applied first, which keeps both the model and
    // the list of notices in the order of the key presses.
    notices = state_->runUserInput(now);
    runDueReactions();
    state_->userKey(keyCode, modifierFlags, now, notices);
  }
  for (const auto& [observer, key] : notices) observer(key);
}

AXElement SimulatedDesktop::element(std::string_view key) {
  MutexLock lock(mutex_);
  runDueReactions();
  // Due reactions run first, so an element that was to appear by now can be found. An unknown key
  // gives an empty handle, which requests answer with illegalArgument.
  NodeId id = state_->model.nodeWithKey(key);
  return id == 0 ? AXElement() : state_->handleForNode(id);
}

void SimulatedDesktop::destroyElement(std::string_view key) {
  MutexLock lock(mutex_);
  state_->model.destroy(state_->model.nodeWithKey(key));
}

void SimulatedDesktop::setTrusted(bool trusted) {
  MutexLock lock(mutex_);
  // Takes effect with the next request, also for handles made earlier, because trust is tested per
  // request and not stored in the handle.
  state_->model.trusted = trusted;
}

void SimulatedDesktop::setScreenRecordingAllowed(bool allowed) {
  MutexLock lock(mutex_);
  state_->model.screenRecordingAllowed = allowed;
}

void SimulatedDesktop::setScreenshotManagerAvailable(bool available) {
  MutexLock lock(mutex_);
  state_->capture.screenshotManager = available;
}

void SimulatedDesktop::setTextRecognizer(std::shared_ptr<TextRecognition> recognizer) {
  MutexLock lock(mutex_);
  // Null is allowed and makes recognizeText report that recognition is not available. A
  // recognition already running finishes with the old recognizer.
  state_->recognizer = std::move(recognizer);
}

void SimulatedDesktop::addScriptResponse(std::string contains, ScriptOutcome outcome) {
  MutexLock lock(mutex_);
  // Added behind the scene's own responses, so one of those that also matches the script is used
  // instead. The timedOut flag keeps its default of false.
  state_->scriptResponses.push_back({std::move(contains), std::move(outcome)});
}

void SimulatedDesktop::setCommandLineTool(std::string platformPath, std::string executable) {
  MutexLock lock(mutex_);
  // A path that is already known gets the new executable in place of the old one.
  state_->commandLineTools[std::move(platformPath)] = std::move(executable);
}

std::optional<std::string> SimulatedDesktop::executableAt(const std::string& platformPath) {
  MutexLock lock(mutex_);
  // The path must match exactly as it was given; an unknown tool yields no value rather than the
  // path itself.
  auto found = state_->commandLineTools.find(platformPath);
  if (found == state_->commandLineTools.end()) return std::nullopt;
  return found->second;
}

std::vector<std::string> SimulatedDesktop::recordedScripts() const {
  MutexLock lock(mutex_);
  // Copied out oldest first. Scripts that runAppleScript dropped to stay within its limits are no
  // longer among them.
  return {state_->scripts.begin(), state_->scripts.end()};
}

std::vector<std::string> SimulatedDesktop::openedURLs() const {
  MutexLock lock(mutex_);
  return state_->model.openedURLs;
}

std::vector<std::string> SimulatedDesktop::revealedPaths() const {
  MutexLock lock(mutex_);
  return state_->model.revealedPaths;
}

int SimulatedDesktop::trustPrompts() const {
  MutexLock lock(mutex_);
  return state_->trustPrompts;
}

}  // namespace nurlo
