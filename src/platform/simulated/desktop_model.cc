/*
 * Keeps a simulated desktop as a tree of nodes per application and changes it in answer to input.
 * Scenes in JSON are built into nodes with global frames; click(), key() and scroll() find a
 * target and either edit it or call perform(), which runs the node's reactions through react() and
 * apply(). Delayed reactions and slow activations wait in queues until the caller runs runDue()
 * with the current time. windowOrder, from front to back, is shared by hit testing, focus and
 * drawing. Destroyed nodes stay in the map marked as not alive, so ids held elsewhere still
 * resolve but have to be checked with liveNode().
 */
#include "platform/simulated/desktop_model.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/simulated/scene_numbers.h"
#include "support/json_text.h"
#include "support/utf8_text.h"

namespace nurlo {
namespace {

constexpr double kMenuItemHeight = 22;
constexpr double kMenuWidth = 200;

bool isTextRole(std::string_view role) {
  return role == "AXTextField" || role == "AXTextArea" || role == "AXComboBox" || role == "AXSecureTextField" ||
         role == "AXSearchField";
}

// These roles receive an AXPress action when the scene lists no actions of its own.
bool isPressRole(std::string_view role) {
  static const std::set<std::string, std::less<>> roles = {
      "AXButton", "AXCheckBox",  "AXRadioButton", "AXMenuItem", "AXLink", "AXPopUpButton",
      "AXMenuButton", "AXMenuBarItem", "AXTab", "AXDockItem", "AXSwitch", "AXToggle"};
  return roles.contains(role);
}

std::string textOf(const SimNode& node, std::string_view attribute) {
  auto it = node.attributes.find(attribute);
  if (it == node.attributes.end()) return {};
  if (auto* text = std::get_if<std::string>(&it->second)) return *text;
  return {};
}

// The order of the tests decides the stored type. An array of two is taken as a size, so [640,
// 480] becomes a Size and not a position; other arrays, objects and null are kept as JSON text.
StoredValue storedFromJson(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array() && value.size() == 2) return Size{value[0].get<double>(), value[1].get<double>()};
  return JsonText::wire(value);
}

Rect rectFromJson(const nlohmann::json& value) { return SceneNumbers::frame(value); }

// Drops the last character (a whole UTF-8 sequence).
void dropLastCharacter(std::string& text) {
  if (text.empty()) return;
  // Steps back over continuation bytes to the start of the last sequence. For "aé", three bytes
  // long, end goes from 2 to 1 and the erase leaves "a".
  std::size_t end = text.size() - 1;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.erase(end);
}

}  // namespace

SimApplication& DesktopModel::addApplication(SimApplication app) {
  SimNode root;
  root.attributes["AXRole"] = std::string("AXApplication");
  if (app.name) root.attributes["AXTitle"] = *app.name;
  // The index stays right because terminate() only marks an application and leaves its entry in
  // the list. It is taken before the push, when the size equals the new entry's position.
  liveApplications_[app.pid] = applications.size();
  applications.push_back(std::move(app));
  SimApplication& added = applications.back();
  added.root = addNode(added.pid, 0, std::move(root));
  return added;
}

// Registers the node under its key and links it to its parent. Parent 0 means none, as for an
// application's root; any other parent must already exist, or at() throws. The id is copied and
// the key used before the node is moved into the map.
NodeId DesktopModel::addNode(pid_t pid, NodeId parent, SimNode node) {
  node.id = nextNode++;
  node.pid = pid;
  node.parent = parent;
  NodeId id = node.id;
  keyedNodes_[node.key].insert(id);
  nodes.emplace(id, std::move(node));
  if (parent != 0) nodes.at(parent).children.push_back(id);
  return id;
}

// Builds an element and its descendants. The same origin is passed all the way down, so nested
// frames are relative to the window and not to their parent: with a window at (100, 100), a frame
// starting at (20, 40) is stored at (120, 140), however deep it lies.
NodeId DesktopModel::buildElement(pid_t pid, NodeId parent, const nlohmann::json& scene, Point origin) {
  SimNode node;
  const std::string role = scene.value("role", std::string("AXGroup"));
  node.attributes["AXRole"] = role;
  node.key = scene.value("key", std::string());
  static const std::pair<const char*, const char*> kTextFields[] = {
      {"subrole", "AXSubrole"},         {"title", "AXTitle"},   {"description", "AXDescription"},
      {"placeholder", "AXPlaceholderValue"}, {"identifier", "AXIdentifier"}, {"help", "AXHelp"},
      {"url", "AXURL"},                 {"document", "AXDocument"}};
  for (const auto& [field, attribute] : kTextFields)
    if (scene.contains(field)) node.attributes[attribute] = scene[field].get<std::string>();
  if (scene.contains("value")) {
    node.attributes["AXValue"] = storedFromJson(scene["value"]);
  } else if (isTextRole(role)) {
    node.attributes["AXValue"] = std::string();
  }
  node.attributes["AXEnabled"] = scene.value("enabled", true);
  // These come after the named fields and replace them where both set the same attribute.
  if (scene.contains("attributes"))
    for (const auto& [name, value] : scene["attributes"].items()) node.attributes[name] = storedFromJson(value);
  if (scene.contains("frame")) {
    Rect frame = rectFromJson(scene["frame"]);
    node.attributes["AXPosition"] = Point{origin.x + frame.origin.x, origin.y + frame.origin.y};
    node.attributes["AXSize"] = frame.size;
  }
  // A given list replaces the default even when it is empty, which makes a button that cannot be
  // pressed.
  if (scene.contains("actions")) {
    node.actions = scene["actions"].get<std::vector<std::string>>();
  } else if (isPressRole(role)) {
    node.actions = {"AXPress"};
  }
  if (scene.contains("settable")) {
    for (const auto& name : scene["settable"]) node.settable.insert(name.get<std::string>());
  } else if (isTextRole(role) || role == "AXSlider") {
    // key() looks for AXValue here before it edits, so a text field with its own settable list
    // must name it to accept typing.
    node.settable = {"AXValue", "AXFocused"};
  }
  if (scene.contains("onPress")) node.reactions["AXPress"] = scene["onPress"];
  if (scene.contains("onSubmit")) node.reactions["submit"] = scene["onSubmit"];
  if (scene.contains("onClick")) node.reactions["click"] = scene["onClick"];
  if (const std::string writes = scene.value("valueWrites", std::string("apply")); writes == "ignore") {
    node.valueWrites = SimNode::ValueWrites::ignore;
  } else if (writes == "refuse") {
    node.valueWrites = SimNode::ValueWrites::refuse;
  }
  // Runs after onPress, onSubmit and onClick, so an entry here for the same trigger replaces
  // theirs.
  if (scene.contains("on"))
    for (const auto& [trigger, list] : scene["on"].items()) node.reactions[trigger] = list;
  node.contentHeight = scene.value("contentHeight", 0.0);
  node.transientMenu = scene.value("transientMenu", false);

  // The node is added before its children because they need its id as their parent.
  NodeId id = addNode(pid, parent, std::move(node));
  if (scene.contains("addressBar")) SimulatedBrowser::attach(*this, id, scene["addressBar"]);
  if (scene.contains("children"))
    for (const auto& child : scene["children"]) buildElement(pid, id, child, origin);
  // Focus is set once the children are built, so when an element and its descendant both ask for
  // it, the outer one keeps it.
  if (scene.value("focused", false)) focus(id);
  return id;
}

// Fills in what a window scene leaves out, builds it under the application's root and enters it in
// windowOrder. Returns 0 when the application is not running.
NodeId DesktopModel::buildWindow(pid_t pid, const nlohmann::json& scene, bool atFront) {
  SimApplication* app = application(pid);
  if (!app) return 0;
  nlohmann::json window = scene;
  window["role"] = "AXWindow";
  if (!window.contains("subrole")) window["subrole"] = "AXStandardWindow";
  if (!window.contains("title")) window["title"] = "";
  if (!window.contains("actions")) window["actions"] = {"AXRaise"};
  if (!window.contains("settable")) window["settable"] = {"AXPosition", "AXSize", "AXMain", "AXMinimized", "AXFocused"};
  nlohmann::json children = window.contains("children") ? window["children"] : nlohmann::json::array();
  window.erase("children");
  Rect frame = rectFromJson(window.value("frame", nlohmann::json::array({100, 100, 640, 480})));
  // The position moves from the frame into the origin. A window at [300, 200, 640, 480] is built
  // as [0, 0, 640, 480] with origin (300, 200), and a child at [10, 40] ends up at (310, 240).
  window["frame"] = {0, 0, frame.size.width, frame.size.height};
  NodeId id = buildElement(pid, app->root, window, frame.origin);
  SimNode& node = nodes.at(id);
  node.attributes["AXMain"] = scene.value("main", false);
  node.attributes["AXMinimized"] = scene.value("minimized", false);
  for (const auto& child : children) buildElement(pid, id, child, frame.origin);
  if (atFront) {
    windowOrder.insert(windowOrder.begin(), id);
  } else {
    windowOrder.push_back(id);
  }
  return id;
}

void DesktopModel::buildMenuBar(pid_t pid, const nlohmann::json& menus) {
  SimApplication* app = application(pid);
  if (!app || !menus.is_array() || menus.empty()) return;
  SimNode bar;
  bar.attributes["AXRole"] = std::string("AXMenuBar");
  NodeId barId = addNode(pid, app->root, std::move(bar));
  double x = 10;
  for (const auto& menu : menus) {
    const std::string title = menu.value("title", std::string());
    // The width is estimated from the title's bytes: "File" gives 8 * 4 + 20 = 52, so the first
    // item starts at 10 and the next at 62.
    const double width = 8.0 * static_cast<double>(title.size()) + 20;
    nlohmann::json item = {{"role", "AXMenuBarItem"}, {"title", title}, {"frame", {x, 0, width, 24}},
                           {"actions", {"AXPress", "AXCancel"}}, {"attributes", {{"AXSelected", false}}}};
    if (menu.contains("key")) item["key"] = menu["key"];
    // A press opens the menu and a cancel closes it, before whatever the
    // scene adds to either.
    nlohmann::json onPress = nlohmann::json::array({{{"set", "AXSelected"}, {"value", true}}});
    nlohmann::json onCancel = nlohmann::json::array({{{"set", "AXSelected"}, {"value", false}}});
    // Takes a single reaction or a list of them and adds them behind those already there.
    auto append = [](nlohmann::json& list, const nlohmann::json& more) {
      for (const auto& reaction : more.is_array() ? more : nlohmann::json::array({more})) list.push_back(reaction);
    };
    if (menu.contains("onPress")) append(onPress, menu["onPress"]);
    if (menu.contains("on")) {
      for (const auto& [trigger, list] : menu["on"].items()) {
        if (trigger == "AXPress") append(onPress, list);
        else if (trigger == "AXCancel") append(onCancel, list);
        else item["on"][trigger] = list;
      }
    }
    // Written after the loop, so the built-in opening and closing stay first in their lists.
    item["on"]["AXPress"] = onPress;
    item["on"]["AXCancel"] = onCancel;
    NodeId itemId = buildElement(pid, barId, item, {0, 0});
    // The list is given no frame; only entries for which the scene provides one have a place on
    // screen.
    nlohmann::json list = {{"role", "AXMenu"}, {"children", nlohmann::json::array()}};
    for (const auto& entry : menu.value("items", nlohmann::json::array())) {
      nlohmann::json menuItem = entry;
      menuItem["role"] = entry.value("role", std::string("AXMenuItem"));
      list["children"].push_back(menuItem);
    }
    buildElement(pid, itemId, list, {0, 0});
    x += width;
  }
}

// Gives null for an unknown or terminated application, so callers need no separate check for
// termination.
SimApplication* DesktopModel::application(pid_t pid) {
  auto found = liveApplications_.find(pid);
  if (found == liveApplications_.end()) return nullptr;
  SimApplication& app = applications[found->second];
  return app.terminated ? nullptr : &app;
}

SimNode* DesktopModel::liveNode(NodeId id) {
  auto it = nodes.find(id);
  if (it == nodes.end() || !it->second.alive) return nullptr;
  return &it->second;
}

// Dead nodes are taken out of the key's set by destroy(), so a result other than 0 is alive. When
// several nodes share a key, the set's first is used.
NodeId DesktopModel::nodeWithKey(std::string_view key) const {
  auto found = keyedNodes_.find(key);
  return found == keyedNodes_.end() || found->second.empty() ? 0 : *found->second.begin();
}

bool DesktopModel::isWindow(const SimNode& node) const { return textOf(node, "AXRole") == "AXWindow"; }

// Walks up from the node, itself included, and gives 0 when no window is found, as for the Dock or
// a menu bar.
NodeId DesktopModel::windowOf(NodeId id) const {
  for (auto it = nodes.find(id); it != nodes.end(); it = nodes.find(it->second.parent))
    if (isWindow(it->second)) return it->first;
  return 0;
}

std::vector<NodeId> DesktopModel::windowsOf(pid_t pid) const {
  std::vector<NodeId> result;
  for (NodeId id : windowOrder)
    if (nodes.at(id).pid == pid) result.push_back(id);
  return result;
}

// Needs both a position and a size of the right types; a node lacking either has no area, so it is
// neither drawn nor hit itself.
std::optional<Rect> DesktopModel::frame(const SimNode& node) const {
  auto position = node.attributes.find("AXPosition");
  auto size = node.attributes.find("AXSize");
  if (position == node.attributes.end() || size == node.attributes.end()) return std::nullopt;
  const auto* p = std::get_if<Point>(&position->second);
  const auto* s = std::get_if<Size>(&size->second);
  if (!p || !s) return std::nullopt;
  return Rect{*p, *s};
}

// A window shows when it is not minimized and its application is neither hidden nor terminated.
// Being covered by other windows does not count.
bool DesktopModel::visible(NodeId window) const {
  const SimNode& node = nodes.at(window);
  auto minimized = node.attributes.find("AXMinimized");
  if (minimized != node.attributes.end() && std::get_if<bool>(&minimized->second) &&
      std::get<bool>(minimized->second))
    return false;
  for (const auto& app : applications)
    if (app.pid == node.pid) return !app.hidden && !app.terminated;
  return false;
}

// Marks the node and everything below it as dead and removes them from the key index, the window
// order and the focus. The nodes stay in the map, so callers may go on using references to them. A
// second call, or one with id 0, does nothing.
void DesktopModel::destroy(NodeId id) {
  SimNode* node = liveNode(id);
  if (!node) return;
  std::vector<NodeId> pending{id};
  while (!pending.empty()) {
    NodeId current = pending.back();
    pending.pop_back();
    SimNode& dead = nodes.at(current);
    dead.alive = false;
    if (auto keyed = keyedNodes_.find(dead.key); keyed != keyedNodes_.end()) keyed->second.erase(current);
    pending.insert(pending.end(), dead.children.begin(), dead.children.end());
    std::erase(windowOrder, current);
    if (SimApplication* app = application(dead.pid); app && app->focused == current) app->focused = 0;
  }
  // Only the top node is unlinked; the dead nodes below keep their child lists, which are no
  // longer reached from the live tree.
  if (SimNode* parent = liveNode(node->parent)) std::erase(parent->children, id);
}

void DesktopModel::terminate(pid_t pid) {
  SimApplication* app = application(pid);
  if (!app) return;
  // The tree is destroyed before the mark is set, because destroy() clears the focus through
  // application(), which gives null for a terminated one.
  destroy(app->root);
  app->terminated = true;
  if (frontmost == pid) {
    // The dead windows have already left windowOrder, so its first entry belongs to the next
    // application; with none left, frontmost stays 0.
    frontmost = 0;
    for (NodeId window : windowOrder) {
      frontmost = nodes.at(window).pid;
      break;
    }
  }
}

void DesktopModel::activate(pid_t pid) {
  SimApplication* app = application(pid);
  if (!app) return;
  app->hidden = false;
  // With windows ordered A1, B1, A2, B2, activating B gives B1, B2, A1, A2. The list is copied
  // before the erase, which would otherwise lose it.
  frontmost = pid;
  // The application's windows come to the front, keeping their own order.
  std::vector<NodeId> mine = windowsOf(pid);
  std::erase_if(windowOrder, [&](NodeId id) { return nodes.at(id).pid == pid; });
  windowOrder.insert(windowOrder.begin(), mine.begin(), mine.end());
}

// True means the request was accepted, not that the application is in front: with a lag it waits
// in pendingActivations until runDue() reaches its time.
bool DesktopModel::requestActivation(pid_t pid, double nowSeconds) {
  SimApplication* app = application(pid);
  if (!app || app->declinesActivation) return false;
  if (app->activationLagSeconds > 0) {
    pendingActivations.push_back({nowSeconds + app->activationLagSeconds, pid});
  } else {
    activate(pid);
  }
  return true;
}

// Focus follows the stacking order: the frontmost window of the application that is not minimized,
// or 0.
NodeId DesktopModel::focusedWindow(pid_t pid) const {
  for (NodeId id : windowsOf(pid)) {
    const SimNode& window = nodes.at(id);
    auto minimized = window.attributes.find("AXMinimized");
    if (minimized != window.attributes.end() && std::get<bool>(minimized->second)) continue;
    return id;
  }
  return 0;
}

// Moves a window to the front of its own application's windows only. With A1, B1, B2, A2, raising
// B2 puts it in B1's place and gives A1, B2, B1, A2; activate() is what brings the application
// forward.
void DesktopModel::raise(NodeId window) {
  SimNode* node = liveNode(window);
  if (!node || !isWindow(*node)) return;
  std::vector<NodeId> mine = windowsOf(node->pid);
  if (mine.empty() || mine.front() == window) return;
  // The place is taken before the erase and stays right, since the raised window lies behind it.
  auto place = std::find(windowOrder.begin(), windowOrder.end(), mine.front()) - windowOrder.begin();
  std::erase(windowOrder, window);
  windowOrder.insert(windowOrder.begin() + place, window);
  for (NodeId other : mine) nodes.at(other).attributes["AXMain"] = (other == window);
}

// Positions are stored as global points, so moving a node means shifting every descendant that has
// one.
void DesktopModel::moveSubtree(NodeId id, double dx, double dy) {
  std::vector<NodeId> pending{id};
  while (!pending.empty()) {
    SimNode& node = nodes.at(pending.back());
    pending.pop_back();
    if (auto it = node.attributes.find("AXPosition"); it != node.attributes.end())
      if (auto* p = std::get_if<Point>(&it->second)) *p = {p->x + dx, p->y + dy};
    pending.insert(pending.end(), node.children.begin(), node.children.end());
  }
}

void DesktopModel::focus(NodeId id) {
  SimNode* node = liveNode(id);
  if (!node) return;
  if (SimApplication* app = application(node->pid)) app->focused = id;
}

// Finds the innermost element under the point, or 0. A node whose frame misses the point ends the
// search there, so children reaching outside their parent cannot be hit. The last child is tried
// first because it is drawn on top.
NodeId DesktopModel::deepestAt(NodeId id, Point at) const {
  const SimNode& node = nodes.at(id);
  if (auto f = frame(node); f && !f->contains(at)) return 0;
  // A scroll area shows its content only inside its own frame.
  for (auto child = node.children.rbegin(); child != node.children.rend(); ++child) {
    const SimNode& c = nodes.at(*child);
    if (!c.alive) continue;
    // A child without a frame cannot be hit itself, but it may group elements that can, so the
    // search goes through it.
    if (!frame(c)) {
      if (NodeId found = deepestAt(*child, at); found != 0 && frame(nodes.at(found))) return found;
      continue;
    }
    if (NodeId found = deepestAt(*child, at)) return found;
  }
  return frame(node) ? id : 0;
}

// Moves the point to the nearest place on a display. With one display 1,920 points wide, x = 2000
// becomes the largest value below 1920; a point already inside stays put, and without a usable
// display it is returned unchanged.
Point DesktopModel::clampToDisplays(Point at) const {
  std::optional<Point> nearest;
  double best = 0;
  for (const auto& display : displays) {
    const Rect& f = display.frame;
    // An empty frame has no point inside, and clamp() needs its lower bound not to exceed the
    // upper one.
    if (f.size.width <= 0 || f.size.height <= 0) continue;
    // Frames are half-open: the last point inside lies just before the edge.
    Point p{std::clamp(at.x, f.minX(), std::nextafter(f.maxX(), f.minX())),
            std::clamp(at.y, f.minY(), std::nextafter(f.maxY(), f.minY()))};
    const double distance = std::hypot(p.x - at.x, p.y - at.y);
    if (!nearest || distance < best) {
      nearest = p;
      best = distance;
    }
  }
  return nearest.value_or(at);
}

NodeId DesktopModel::hitTest(Point at, std::optional<pid_t> onlyPid) const {
  // What lives outside windows (the Dock, open menu-bar menus) floats above them.
  for (const auto& app : applications) {
    if (app.terminated || app.hidden || (onlyPid && app.pid != *onlyPid)) continue;
    for (NodeId child : nodes.at(app.root).children) {
      const SimNode& node = nodes.at(child);
      if (!node.alive || isWindow(node)) continue;
      // Only the frontmost application's menu bar is on screen.
      if (textOf(node, "AXRole") == "AXMenuBar" && app.pid != frontmost) continue;
      if (NodeId found = deepestAt(child, at); found != 0) return found;
    }
  }
  // The first visible window containing the point settles the search, so nothing behind it is
  // reached. With onlyPid set, other applications' windows are passed over, and a covered window
  // can still be hit.
  for (NodeId window : windowOrder) {
    const SimNode& node = nodes.at(window);
    if (onlyPid && node.pid != *onlyPid) continue;
    if (!visible(window)) continue;
    auto f = frame(node);
    if (!f || !f->contains(at)) continue;
    return deepestAt(window, at);
  }
  return 0;
}

void DesktopModel::click(Point at, MouseButton button, std::optional<pid_t> pid, double nowSeconds) {
  NodeId hit = hitTest(at, pid);
  if (hit == 0) return;
  const pid_t owner = nodes.at(hit).pid;
  // A click sent to one application leaves the window order alone; an ordinary click brings the
  // owner and the window forward first.
  if (!pid) {
    activate(owner);
    raise(windowOf(hit));
  }
  // The press lands on the nearest element that can be pressed.
  for (NodeId id = hit; id != 0; id = nodes.at(id).parent) {
    SimNode& node = nodes.at(id);
    if (isWindow(node)) break;
    // A control that reacts to clicks itself, whatever its accessibility actions do.
    if (auto clicked = node.reactions.find("click"); clicked != node.reactions.end() && button == MouseButton::left) {
      react(id, nlohmann::json(clicked->second), nowSeconds);
      return;
    }
    const std::string role = textOf(node, "AXRole");
    if (isTextRole(role)) {
      focus(id);
      return;
    }
    const std::string action = button == MouseButton::right ? "AXShowMenu" : "AXPress";
    if (std::ranges::find(node.actions, action) != node.actions.end()) {
      perform(id, action, nowSeconds);
      return;
    }
  }
}

// Handles a key press in order of precedence: system interface, browser, Escape, closing a window,
// then the focused element. Each handler that takes the key returns, so moving one changes which
// of them wins.
void DesktopModel::key(const KeyEvent& event, std::optional<pid_t> pid, double nowSeconds) {
  if (!event.down) return;
  if (!pid && event.keyCode == KeyCode::escape && SimulatedSystemUi::closeMissionControl(*this)) return;
  SimApplication* app = application(pid.value_or(frontmost));
  if (!app) return;
  if (SimulatedBrowser::key(*this, *app, event, nowSeconds)) return;
  if (event.keyCode == KeyCode::escape) {
    // The menus are gathered before any is destroyed; one that goes with its parent is then
    // ignored by destroy().
    std::vector<NodeId> menus;
    for (const auto& [id, node] : nodes)
      if (node.alive && node.pid == app->pid && node.transientMenu) menus.push_back(id);
    for (NodeId id : menus) destroy(id);
    return;
  }
  if (event.keyCode == KeyCode::w && (event.flags & ModifierFlag::command)) {
    // When no window is open the id is 0, and destroy() ignores it.
    destroy(focusedWindow(app->pid));
    // The window behind the closed one becomes the main window.
    if (SimNode* next = liveNode(focusedWindow(app->pid))) next->attributes["AXMain"] = true;
    return;
  }
  SimNode* target = liveNode(app->focused);
  if (!target) return;
  const bool commandOrControl = event.flags & (ModifierFlag::command | ModifierFlag::control);
  auto value = target->attributes.find("AXValue");
  std::string* text = value != target->attributes.end() ? std::get_if<std::string>(&value->second) : nullptr;
  const bool editable = text && target->settable.contains("AXValue");
  // Keys with Command or Control end here, so a shortcut does not type its letter into the field.
  if (commandOrControl) {
    if (event.keyCode == KeyCode::a && (event.flags & ModifierFlag::command) && editable) target->selectedAll = true;
    return;
  }
  if (event.keyCode == KeyCode::returnKey && event.text.empty()) {
    perform(target->id, "submit", nowSeconds);
    return;
  }
  if (!editable) return;
  if (event.keyCode == KeyCode::deleteKey) {
    if (target->selectedAll) {
      text->clear();
    } else {
      dropLastCharacter(*text);
    }
    target->selectedAll = false;
    return;
  }
  if (event.text.empty()) return;
  const std::string typed = Utf8Text::fromUtf16(event.text);
  // A line break submits a single-line field, while in a text area it goes on to be typed.
  if (typed == "\r" || typed == "\n") {
    if (textOf(*target, "AXRole") != "AXTextArea") {
      perform(target->id, "submit", nowSeconds);
      return;
    }
  }
  // Typing over a full selection replaces the text: with "abc" all selected, typing "x" leaves
  // "x".
  if (target->selectedAll) text->clear();
  target->selectedAll = false;
  *text += typed;
}

void DesktopModel::scroll(const ScrollEvent& event, std::optional<pid_t> pid) {
  Point at = event.location.value_or(pointer);
  // The nearest scroll area around the hit takes the event, even when it is already at its end; it
  // is not passed to an outer one.
  for (NodeId id = hitTest(at, pid); id != 0; id = nodes.at(id).parent) {
    SimNode& node = nodes.at(id);
    if (textOf(node, "AXRole") != "AXScrollArea") continue;
    auto f = frame(node);
    const double limit = std::max(0.0, node.contentHeight - (f ? f->size.height : 0));
    // Wheel deltas move the content: a positive delta shows what lies above.
    const double offset = std::clamp(node.scrollOffset - event.dy, 0.0, limit);
    const double shift = node.scrollOffset - offset;
    if (shift == 0) return;
    node.scrollOffset = offset;
    for (NodeId child : node.children) moveSubtree(child, 0, shift);
    return;
  }
}

// False means only that the node is gone. A live node without a reaction for the trigger still
// gives true.
bool DesktopModel::perform(NodeId id, std::string_view trigger, double nowSeconds) {
  SimNode* node = liveNode(id);
  if (!node) return false;
  if (trigger == "AXRaise") {
    raise(id);
    return true;
  }
  if (SimulatedBrowser::perform(*this, id, trigger, nowSeconds) || SimulatedSystemUi::perform(*this, id, trigger))
    return true;
  auto reactions = node->reactions.find(trigger);
  const bool isMenuChoice = trigger == "AXPress" && textOf(*node, "AXRole") == "AXMenuItem";
  NodeId menu = 0;
  // The menu is looked up before the reactions run, since they may remove the item. The climb goes
  // on past the first match, so with nested menus the outermost one is closed.
  if (isMenuChoice)
    for (NodeId up = node->parent; SimNode* n = liveNode(up); up = n->parent)
      if (n->transientMenu) menu = up;
  if (reactions != node->reactions.end()) react(id, nlohmann::json(reactions->second), nowSeconds);
  // Choosing an item closes the menu that was opened for it.
  if (menu != 0) destroy(menu);
  return true;
}

// Runs reactions in list order and queues those with a delay for runDue(). The target is "self",
// "window", "app" or another node's key.
void DesktopModel::react(NodeId origin, const nlohmann::json& reactions, double nowSeconds) {
  const nlohmann::json list = reactions.is_array() ? reactions : nlohmann::json::array({reactions});
  for (const auto& reaction : list) {
    if (!reaction.is_object()) continue;
    if (double after = reaction.value("after", 0.0); after > 0) {
      nlohmann::json later = reaction;
      // The delay is removed from the queued copy; otherwise it would be put off again each time
      // it came due.
      later.erase("after");
      deferred.push_back({nowSeconds + after, origin, later});
      continue;
    }
    // Looked up anew for each reaction, since an earlier one in the list may have destroyed the
    // origin.
    SimNode* self = liveNode(origin);
    const pid_t pid = self ? self->pid : 0;
    const std::string targetName = reaction.value("target", std::string("self"));
    NodeId target = origin;
    if (targetName == "window") {
      target = windowOf(origin);
    } else if (targetName == "app") {
      SimApplication* app = application(pid);
      target = app ? app->root : 0;
    } else if (targetName != "self") {
      target = nodeWithKey(targetName);
    }
    try {
      apply(origin, target, reaction, nowSeconds);
    } catch (const std::exception&) {
      // A reaction the scene got wrong does nothing, like a control without one.
    }
  }
}

// One reaction may carry several verbs, which run in the order written here and not in the order
// of the JSON. Removal and focus work without a live target; the others need one.
void DesktopModel::apply(NodeId origin, NodeId target, const nlohmann::json& reaction, double /*nowSeconds*/) {
  {
    SimNode* node = liveNode(target);
    if (reaction.contains("toggle") && node) {
      auto& value = node->attributes[reaction["toggle"].get<std::string>()];
      if (auto* number = std::get_if<double>(&value)) {
        value = *number == 0 ? 1.0 : 0.0;
      } else if (auto* flag = std::get_if<bool>(&value)) {
        value = !*flag;
      } else {
        // A value that is neither a number nor a flag becomes 1.
        value = 1.0;
      }
    }
    if (reaction.contains("set") && node)
      node->attributes[reaction["set"].get<std::string>()] = storedFromJson(reaction.value("value", nlohmann::json("")));
    if (reaction.contains("retitle") && node) node->attributes["AXTitle"] = reaction["retitle"].get<std::string>();
    if (reaction.contains("add") && node) {
      // New children are placed relative to their window, like the scene's own.
      Point windowOrigin;
      if (NodeId window = windowOf(target)) windowOrigin = frame(nodes.at(window)).value_or(Rect{}).origin;
      SimApplication* app = application(node->pid);
      for (const auto& child : reaction["add"]) {
        // Children added to an application's root are windows, placed in front only when that
        // application is frontmost.
        if (app && target == app->root) {
          buildWindow(node->pid, child, node->pid == frontmost);
        } else {
          buildElement(node->pid, target, child, windowOrigin);
        }
      }
    }
    if (reaction.contains("remove")) {
      const std::string which = reaction["remove"].get<std::string>();
      // "self" and "window" refer to the node that reacted, not to the reaction's target.
      NodeId doomed = which == "self" ? origin : which == "window" ? windowOf(origin) : nodeWithKey(which);
      destroy(doomed);
    }
    if (reaction.contains("openMenu") && node) {
      Rect anchor = frame(*node).value_or(Rect{});
      nlohmann::json menu = {{"role", "AXMenu"}, {"transientMenu", true}, {"children", nlohmann::json::array()}};
      const auto& items = reaction["openMenu"];
      // The menu hangs from the lower edge of its anchor. With that edge at 300, three items make
      // it 66 high, with rows at 300, 322 and 344.
      menu["frame"] = {anchor.minX(), anchor.maxY(), kMenuWidth, kMenuItemHeight * static_cast<double>(items.size())};
      double y = anchor.maxY();
      for (const auto& item : items) {
        nlohmann::json entry = item;
        entry["role"] = item.value("role", std::string("AXMenuItem"));
        entry["frame"] = {anchor.minX(), y, kMenuWidth, kMenuItemHeight};
        menu["children"].push_back(entry);
        y += kMenuItemHeight;
      }
      // The frames are already global, so the origin is zero.
      buildElement(node->pid, target, menu, {0, 0});
    }
    // Comes last so that an element added by the same reaction can be found by its key.
    if (reaction.contains("focus")) focus(nodeWithKey(reaction["focus"].get<std::string>()));
  }
}

void DesktopModel::runDue(double nowSeconds) {
  // The stable sort keeps requests due at the same moment in the order they were made, so the
  // later one ends up in front.
  std::ranges::stable_sort(pendingActivations, {}, &PendingActivation::dueSeconds);
  while (!pendingActivations.empty() && pendingActivations.front().dueSeconds <= nowSeconds) {
    const pid_t pid = pendingActivations.front().pid;
    pendingActivations.erase(pendingActivations.begin());
    activate(pid);
  }
  while (true) {
    // The earliest entry is sought again on each turn, so reactions overdue together still run by
    // due time, not by the order they were queued.
    auto due = std::ranges::min_element(deferred, {}, &DeferredReaction::dueSeconds);
    if (due == deferred.end() || due->dueSeconds > nowSeconds) return;
    // Copied before the erase, which invalidates the iterator.
    DeferredReaction reaction = *due;
    deferred.erase(due);
    react(reaction.origin, reaction.reaction, reaction.dueSeconds);
  }
}

std::optional<pid_t> DesktopModel::launch(const InstalledApplication& installedApp) {
  SimApplication app;
  app.pid = nextPid++;
  app.bundleIdentifier = installedApp.bundleIdentifier;
  app.name = installedApp.name;
  app.path = installedApp.path;
  app.policy = installedApp.policy;
  const pid_t pid = addApplication(std::move(app)).pid;
  // Each window goes to the back, so the first one listed ends up frontmost among them; activate()
  // then moves the whole group forward in that order.
  for (const auto& window : installedApp.windows) buildWindow(pid, window, false);
  buildMenuBar(pid, installedApp.menus);
  activate(pid);
  return pid;
}

}  // namespace nurlo
