// The state of the simulated desktop: applications, their windows in z-order
// and element trees, focus, the pointer, and what presses and keys do to
// them. Not thread-safe: SimulatedDesktop guards it with its lock.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

#include "platform/ax_value.h"
#include "platform/displays.h"
#include "platform/input_events.h"
#include "platform/simulated/simulated_browser.h"
#include "platform/simulated/simulated_system_ui.h"
#include "platform/workspace.h"

namespace nurlo {

using NodeId = uint64_t;

// A stored attribute value: what an element holds itself (elements and
// element lists are computed from the tree, never stored).
using StoredValue = std::variant<std::string, double, bool, Point, Size>;

struct SimNode {
  NodeId id = 0;
  pid_t pid = 0;
  NodeId parent = 0;
  std::vector<NodeId> children;
  std::string key;  // the scene's name for the element, if any
  std::map<std::string, StoredValue, std::less<>> attributes;
  std::set<std::string, std::less<>> settable;
  std::vector<std::string> actions;
  // Reactions by trigger: an action name ("AXPress", ...) or "submit".
  std::map<std::string, nlohmann::json, std::less<>> reactions;
  bool alive = true;
  bool selectedAll = false;  // text selection after select-all
  double scrollOffset = 0;   // scroll areas: how far the content is scrolled
  double contentHeight = 0;
  bool unresponsive = false;  // applications: every request times out
  double latency = 0;         // applications: seconds every answered request takes
  bool transientMenu = false;  // a menu opened by a press; Escape or a choice closes it
  // How an AXValue write is taken: applied, accepted and ignored (the element
  // keeps its own value), or refused although typing still edits the value.
  enum class ValueWrites { apply, ignore, refuse };
  ValueWrites valueWrites = ValueWrites::apply;
};

struct SimApplication {
  pid_t pid = 0;
  NodeId root = 0;  // the application element's node
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> name;
  std::optional<std::string> path;
  ActivationPolicy policy = ActivationPolicy::regular;
  bool hidden = false;
  bool terminated = false;
  NodeId focused = 0;  // the element with keyboard focus, 0 when none
  // How the application answers a request to come forward: it may refuse,
  // or take a while.
  bool declinesActivation = false;
  // Whether the application turns down a polite request to quit.
  bool refusesQuit = false;
  double activationLagSeconds = 0;
  // Events posted to this process alone arrive (and are recorded) but do
  // nothing: an application that only reacts to the real input devices.
  bool ignoresPostedEvents = false;
  NodeId extrasMenuBar = 0;  // the status items' own menu bar, 0 when none
};

// An installed application bundle: what opening it starts.
struct InstalledApplication {
  std::string path;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> name;
  ActivationPolicy policy = ActivationPolicy::regular;
  nlohmann::json windows = nlohmann::json::array();
  nlohmann::json menus = nlohmann::json::array();
};

struct PendingActivation {
  double dueSeconds = 0;
  pid_t pid = 0;
};

struct DeferredReaction {
  double dueSeconds = 0;  // on the desktop's own time line
  NodeId origin = 0;
  nlohmann::json reaction;
};

class DesktopModel {
 public:
  std::vector<Display> displays;
  std::vector<SimApplication> applications;  // in the order the system lists them
  std::vector<InstalledApplication> installed;
  std::map<NodeId, SimNode> nodes;
  std::vector<NodeId> windowOrder;  // every live window, front to back
  pid_t frontmost = 0;
  Point pointer;
  NodeId mouseDownNode = 0;
  bool trusted = true;
  bool screenRecordingAllowed = true;
  pid_t nextPid = 500;
  NodeId nextNode = 1;
  std::vector<DeferredReaction> deferred;
  std::vector<PendingActivation> pendingActivations;
  std::vector<std::string> openedURLs;
  std::vector<std::string> revealedPaths;
  std::map<NodeId, SimAddressBar> addressBars;
  SimMissionControl missionControl;

  // Building.
  SimApplication& addApplication(SimApplication app);
  NodeId addNode(pid_t pid, NodeId parent, SimNode node);
  // Builds an element (and its subtree) from its scene form; frames in the
  // scene are relative to `origin`.
  NodeId buildElement(pid_t pid, NodeId parent, const nlohmann::json& scene, Point origin);
  NodeId buildWindow(pid_t pid, const nlohmann::json& scene, bool atFront);
  void buildMenuBar(pid_t pid, const nlohmann::json& menus);

  // Looking up.
  SimApplication* application(pid_t pid);
  SimNode* liveNode(NodeId id);
  NodeId nodeWithKey(std::string_view key) const;
  bool isWindow(const SimNode& node) const;
  NodeId windowOf(NodeId id) const;
  std::vector<NodeId> windowsOf(pid_t pid) const;  // front to back
  // The process's frontmost window that is not minimised; 0 when none.
  NodeId focusedWindow(pid_t pid) const;
  std::optional<Rect> frame(const SimNode& node) const;
  bool visible(NodeId window) const;

  // Changing.
  void destroy(NodeId id);
  void terminate(pid_t pid);
  void activate(pid_t pid);
  // A request to come forward, as another process makes it: honoured at once,
  // after the application's lag, or not at all. False when refused.
  bool requestActivation(pid_t pid, double nowSeconds);
  void raise(NodeId window);
  void moveSubtree(NodeId id, double dx, double dy);
  void focus(NodeId id);

  // Pointer, keys and scrolling as the applications receive them.
  NodeId hitTest(Point at, std::optional<pid_t> onlyPid) const;
  // The nearest point on any display: where the real pointer can be.
  Point clampToDisplays(Point at) const;
  NodeId deepestAt(NodeId id, Point at) const;
  void click(Point at, MouseButton button, std::optional<pid_t> pid, double nowSeconds);
  void key(const KeyEvent& event, std::optional<pid_t> pid, double nowSeconds);
  void scroll(const ScrollEvent& event, std::optional<pid_t> pid);

  // Actions and reactions.
  bool perform(NodeId id, std::string_view trigger, double nowSeconds);
  void react(NodeId origin, const nlohmann::json& reactions, double nowSeconds);
  void runDue(double nowSeconds);
  void apply(NodeId origin, NodeId target, const nlohmann::json& reaction, double nowSeconds);

  // Launching.
  std::optional<pid_t> launch(const InstalledApplication& app);

 private:
  // Where a live application sits in `applications`, by pid, and the live
  // nodes of each key (the empty one too), oldest first: a scene may list
  // thousands of either, and each is looked up while the scene is built.
  std::unordered_map<pid_t, std::size_t> liveApplications_;
  std::map<std::string, std::set<NodeId>, std::less<>> keyedNodes_;
};

}  // namespace nurlo
