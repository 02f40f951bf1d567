// The bounded walk: rows, de-duplication, limits, deadlines, and trees that
// an application got wrong (cycles, very deep chains, elements that fail).
#include "accessibility/ax_tree_walk.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "accessibility/element_registry.h"
#include "platform/simulated/simulated_desktop.h"
#include "platform/simulated/virtual_clock.h"
#include "testing/counting_accessibility.h"

namespace nurlo {
namespace {

using nlohmann::json;
using testing::AccessibilityOverridePlatform;
using testing::CountingAccessibility;

// Only the first two buttons are true duplicates: they share role, title and identifier, and their
// frames differ by fractions alone. The two Ghosts match each other too, but have no size.
const char* kScene = R"json({
  "applications": [{"pid": 700, "name": "Walker", "bundleId": "test.walker", "frontmost": true,
    "windows": [{"key": "w", "title": "", "frame": [0, 0, 800, 600], "main": true, "children": [
      {"role": "AXGroup", "children": [
        {"role": "AXButton", "title": "OK", "identifier": "ok", "frame": [10.9, 20, 80, 24]},
        {"role": "AXButton", "title": "OK", "identifier": "ok", "frame": [10.2, 20.7, 80, 24.9]},
        {"role": "AXButton", "title": "Ghost", "frame": [0, 0, 0, 0]},
        {"role": "AXButton", "title": "Ghost", "frame": [0, 0, 0, 0]},
        {"role": "AXButton", "title": "Thin", "frame": [5, 5, 0, 10]},
        {"role": "AXButton", "title": "Nowhere"}
      ]},
      {"role": "AXSecureTextField", "value": "hunter2", "frame": [10, 60, 200, 24]},
      {"role": "AXCheckBox", "title": "Remember me", "value": 1, "frame": [10, 90, 120, 22]}
    ]}]}]})json";

// Members are destroyed in reverse order, so the scope goes first, while the counter and the
// desktop it was built on are still alive. A new member that the platform needs must be declared
// above scope.
struct SceneDesktop {
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<SimulatedDesktop> desktop;
  std::unique_ptr<CountingAccessibility> counting;
  std::unique_ptr<ScopedPlatform> scope;

  explicit SceneDesktop(const std::string& scene) {
    // value() throws on a scene that cannot be loaded, so a broken scene stops the test here and
    // not as a puzzling row mismatch later.
    desktop = SimulatedDesktop::fromSceneText(scene, clock).value();
    counting = std::make_unique<CountingAccessibility>(desktop->accessibility());
    // walkAXInfo is handed only an element and options, so it reaches the counting wrapper through
    // the platform installed here.
    scope = std::make_unique<ScopedPlatform>(std::make_shared<AccessibilityOverridePlatform>(desktop, *counting));
  }
};

// Joins role and title with one space, so a row without a title keeps a trailing space, as in
// "AXSecureTextField ".
std::vector<std::string> titles(const std::vector<AXElementInfo>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.role + " " + row.title);
  return out;
}

TEST(AXTreeWalk, KeepsInteractiveRowsInPreOrderAndDropsDuplicatesOfPositiveSize) {
  SceneDesktop scene(kScene);
  AXWalkOptions options;
  auto rows = walkAXInfo(scene.desktop->element("w"), options);
  // The second OK rounds to the same signature; the zero-size twins both stay.
  EXPECT_EQ(titles(rows), (std::vector<std::string>{"AXButton OK", "AXButton Ghost", "AXButton Ghost", "AXButton Thin",
                                                    "AXButton Nowhere", "AXSecureTextField ", "AXCheckBox Remember me"}));
  // Fractions are cut off, not rounded to the nearest number: 10.9 becomes 10. The second OK at
  // 10.2, 20.7 with height 24.9 gives 10, 20 and 24 as well, hence the same signature.
  EXPECT_EQ(walkSignature(rows[0]), "AXButton|OK|ok|10,20,80,24");
  EXPECT_EQ(rows[0].id, 0);  // not registered unless asked
  EXPECT_EQ(rows[5].value, std::nullopt) << "a secure field's value is never read";
  // The leading 0 is the id of an unregistered row, and the checkbox value 1 is shown as
  // checked=true.
  EXPECT_EQ(describeElement(rows[6]), "0: AXCheckBox \"Remember me\" checked=true actions=[AXPress]");
  EXPECT_EQ(rows[4].frame, Rect{});  // no position or size: a zero frame

  // Without de-duplication the second OK comes back, which turns seven rows into eight.
  options.dedupe = false;
  EXPECT_EQ(walkAXInfo(scene.desktop->element("w"), options).size(), 8u);
}

TEST(AXTreeWalk, StopsAtTheLimitAndReadsNothingAtZero) {
  SceneDesktop scene(kScene);
  AXElement window = scene.desktop->element("w");
  // Clears whatever the set-up may have asked for, so that the count below belongs to the walk
  // alone.
  scene.counting->reset();
  AXWalkOptions options;
  options.limit = 0;
  EXPECT_TRUE(walkAXInfo(window, options).empty());
  // An empty result could also come from a walk that read rows and threw them away; the count of
  // zero rules that out.
  EXPECT_EQ(scene.counting->requests(), 0);

  // The limit counts rows that are kept. The duplicate OK uses up no place, so the second row is
  // Ghost.
  options.limit = 2;
  EXPECT_EQ(titles(walkAXInfo(window, options)), (std::vector<std::string>{"AXButton OK", "AXButton Ghost"}));
}

TEST(AXTreeWalk, KeepAndRoleChoiceDoNotHideChildren) {
  SceneDesktop scene(kScene);
  AXWalkOptions options;
  // Neither the window nor the group passes this filter, yet Thin is found inside them: a rejected
  // row still has its children visited.
  options.keep = [](const AXElementInfo& row) { return row.title == "Thin"; };
  EXPECT_EQ(titles(walkAXInfo(scene.desktop->element("w"), options)), (std::vector<std::string>{"AXButton Thin"}));
  // An empty filter keeps every candidate, so the next walk tests the role choice by itself.
  options.keep = nullptr;
  // Replaces the default choice of roles: the group is now listed, and the buttons inside it no
  // longer are.
  options.roleMatches = [](std::string_view role) { return role == "AXGroup" || role == "AXCheckBox"; };
  EXPECT_EQ(titles(walkAXInfo(scene.desktop->element("w"), options)),
            (std::vector<std::string>{"AXGroup ", "AXCheckBox Remember me"}));
}

TEST(AXTreeWalk, RegistersKeptRowsAndReadsNoAttributeTwice) {
  SceneDesktop scene(kScene);
  // A registry of its own starts numbering at 1, whatever other tests have put into the shared
  // one.
  ElementRegistry registry;
  AXWalkOptions options;
  options.registerRows = true;
  options.registry = &registry;
  scene.counting->reset();
  auto rows = walkAXInfo(scene.desktop->element("w"), options);
  // Registration was switched on for this walk, so the count also covers what building the
  // selectors needs: they must reuse what the walk has already read.
  EXPECT_EQ(scene.counting->mostReadsOfOneAttribute(), 1);
  ASSERT_EQ(rows.size(), 7u);
  // Ids follow row order from 1 to 7. The dropped duplicate takes no number, otherwise there would
  // be a gap after the first OK.
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].id, static_cast<int64_t>(i + 1));
  EXPECT_EQ(registry.selector(1)->title, "OK");
  // The bundle id belongs to the application and not to the button, so registering has to look it
  // up for the selector.
  EXPECT_EQ(registry.selector(1)->bundleId, "test.walker");
}

TEST(AXTreeWalk, ADeadlineStopsTheWalkOfASlowApplication) {
  // With a latency of 0.01 virtual seconds per request, the 0.5 second budget below pays for about
  // 50 requests.
  json scene = json::parse(R"({"applications": [{"pid": 710, "name": "Slow", "latency": 0.01, "frontmost": true,
      "windows": [{"key": "w", "title": "Slow", "frame": [0, 0, 800, 600]}]}]})");
  // The scene text has no children key. Indexing creates it as null, the first push_back turns it
  // into an array, and the reference writes straight into scene.
  json& children = scene["applications"][0]["windows"][0]["children"];
  // Titles and x positions differ, so de-duplication cannot be what shortens the result.
  for (int i = 0; i < 500; ++i)
    children.push_back({{"role", "AXButton"}, {"title", "B" + std::to_string(i)}, {"frame", {i, 0, 10, 10}}});
  SceneDesktop desktop(scene.dump());
  AXWalkOptions options;
  // Well above the 500 buttons, which leaves the time budget as the only thing that can end the
  // walk early.
  options.limit = 1000;
  options.budgetSeconds = 0.5;
  const auto start = desktop.clock->now();
  auto rows = walkAXInfo(desktop.desktop->element("w"), options);
  const double elapsed = desktop.clock->secondsSince(start);
  EXPECT_FALSE(rows.empty());
  // Deliberately loose: it shows the walk ended far short of 500 without fixing how many requests
  // a row costs.
  EXPECT_LT(rows.size(), 100u);
  // Checked between elements, so one element's requests may run past it.
  EXPECT_GE(elapsed, 0.5);
  // Allows 0.2 seconds beyond the budget, or 20 requests, for the element that was being read when
  // time ran out.
  EXPECT_LT(elapsed, 0.7);
}

TEST(AXTreeWalk, ADestroyedOrSilentElementIsSkippedWithItsSubtree) {
  SceneDesktop scene(R"json({"applications": [
    {"pid": 720, "name": "A", "frontmost": true, "windows": [{"key": "w", "title": "A", "frame": [0, 0, 400, 300],
      "children": [
        {"key": "doomed", "role": "AXButton", "title": "Doomed", "frame": [0, 0, 10, 10]},
        {"role": "AXButton", "title": "Kept", "frame": [20, 0, 10, 10]}]}]},
    {"pid": 721, "name": "Mute", "unresponsive": true, "windows": [{"key": "mute", "title": "M", "frame": [0, 0, 9, 9],
      "children": [{"role": "AXButton", "title": "Unseen", "frame": [0, 0, 5, 5]}]}]}]})json");
  // Taken before the element is destroyed, so that the walk below starts from a handle whose
  // element is gone.
  AXElement doomed = scene.desktop->element("doomed");
  AXElement mute = scene.desktop->element("mute");
  scene.desktop->destroyElement("doomed");
  EXPECT_TRUE(walkAXInfo(doomed, {}).empty());
  // The doomed button is missing but its sibling is still listed, so one dead child does not end
  // its parent's walk.
  EXPECT_EQ(titles(walkAXInfo(scene.desktop->element("w"), {})), (std::vector<std::string>{"AXButton Kept"}));
  scene.counting->reset();
  EXPECT_TRUE(walkAXInfo(mute, {}).empty());
  EXPECT_EQ(scene.counting->requests(), 1) << "one time-out, not one per attribute";
}

// A tree as a misbehaving application might present it.
class FakeTree final : public Accessibility {
 public:
  // Children are indexes into nodes, so a node can point back to an ancestor or to itself. The
  // nested scene text cannot express such a cycle.
  struct Node {
    std::string role;
    std::string title;
    std::vector<std::size_t> children;
    // Makes each attribute read of this node fail, role and children included.
    bool fails = false;
  };
  std::vector<Node> nodes;
  // Counts attribute reads and action lists only; the other calls leave it alone.
  int requests = 0;

  struct Ref final : AXElement::Ref {
    std::size_t index;
    explicit Ref(std::size_t i) : index(i) {}
    bool equals(const AXElement::Ref& other) const override {
      // The cast gives null for a reference of another kind, which then compares as unequal.
      const auto* o = dynamic_cast<const Ref*>(&other);
      return o && o->index == index;
    }
    // Must agree with equals(): the same index gives the same hash, so a hashed set of visited
    // elements can recognise a node.
    std::size_t hash() const override { return index; }
  };
  // Allocates a new Ref on each call, so one node is met through different pointers. A revisit can
  // only be noticed through equals() and hash().
  AXElement handle(std::size_t index) const { return AXElement(std::make_shared<Ref>(index)); }

  bool isProcessTrusted(bool) override { return true; }
  AXElement applicationElement(pid_t) override { return handle(0); }
  AXElement systemWideElement() override { return {}; }
  void setMessagingTimeout(const AXElement&, double) override {}
  AXResult<AXValue> copyAttributeValue(const AXElement& element, std::string_view attribute) override {
    ++requests;
    const Node& node = nodes.at(dynamic_cast<const Ref*>(element.ref())->index);
    // Tested before the attribute name, so a failing node gives nothing away, not even that it has
    // children.
    if (node.fails) return std::unexpected(AXError::cannotComplete);
    if (attribute == "AXRole") return AXValue(node.role);
    if (attribute == "AXTitle" && !node.title.empty()) return AXValue(node.title);
    if (attribute == "AXChildren") {
      std::vector<AXElement> children;
      for (std::size_t child : node.children) children.push_back(handle(child));
      return AXValue(children);
    }
    // Position and size end up here too, so no element of this tree has a usable frame.
    return std::unexpected(AXError::attributeUnsupported);
  }
  AXResult<bool> isAttributeSettable(const AXElement&, std::string_view) override { return false; }
  AXStatus setAttributeValue(const AXElement&, std::string_view, const AXValue&) override {
    return std::unexpected(AXError::attributeUnsupported);
  }
  AXResult<std::vector<std::string>> copyActionNames(const AXElement&) override {
    ++requests;
    return std::vector<std::string>{};
  }
  AXStatus performAction(const AXElement&, std::string_view) override {
    return std::unexpected(AXError::actionUnsupported);
  }
  AXResult<AXElement> elementAtPosition(const AXElement&, float, float) override {
    return std::unexpected(AXError::noValue);
  }
  AXResult<pid_t> processId(const AXElement&) override { return 1; }
};

// The tests fill tree.nodes after construction, and the override works on this same tree object.
// Keep tree above scope, so that it is built earlier and destroyed later.
struct FakeTreeDesktop {
  FakeTree tree;
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  ScopedPlatform scope{std::make_shared<AccessibilityOverridePlatform>(
      SimulatedDesktop::fromSceneText("{}", clock).value(), tree)};
};

TEST(AXTreeWalk, ACycleEndsWithEachElementListedOnce) {
  FakeTreeDesktop fake;
  // Node 0 leads to 1, 1 leads to 0 and 2, and 2 leads to 1 and 0. After Next, every link goes to
  // an element already visited.
  fake.tree.nodes = {{"AXGroup", "", {1}}, {"AXButton", "Loop", {0, 2}}, {"AXButton", "Next", {1, 0}}};
  AXWalkOptions options;
  // Off, so that listing each element once has to come from element identity and not from matching
  // signatures.
  options.dedupe = false;
  EXPECT_EQ(titles(walkAXInfo(fake.tree.handle(0), options)),
            (std::vector<std::string>{"AXButton Loop", "AXButton Next"}));
  EXPECT_EQ(walkAX(fake.tree.handle(0), 200).size(), 0u);  // no frames: nothing a snapshot can click
}

TEST(AXTreeWalk, AVeryDeepChainStopsAtTheDepthCap) {
  FakeTreeDesktop fake;
  constexpr std::size_t kDepth = 100000;
  // Node i has i + 1 as its only child; the last group, 99999, leads to the Bottom button added
  // next.
  for (std::size_t i = 0; i < kDepth; ++i) fake.tree.nodes.push_back({"AXGroup", "", {i + 1}});
  fake.tree.nodes.push_back({"AXButton", "Bottom", {}});
  // A button near the top proves that the walk did run and kept what it found before the cap. It
  // still has its child, so the chain goes on below it.
  fake.tree.nodes[10].role = "AXButton";
  fake.tree.nodes[10].title = "Shallow";
  auto rows = walkAXInfo(fake.tree.handle(0), {});
  EXPECT_EQ(titles(rows), (std::vector<std::string>{"AXButton Shallow"}));
  // Ties the cost to the cap and not to the length of the chain: fewer than four requests on
  // average for each permitted level.
  EXPECT_LT(fake.tree.requests, static_cast<int>(4 * kWalkDepthLimit));
  EXPECT_TRUE(walkAX(fake.tree.handle(0), 200).empty());
}

TEST(AXTreeWalk, AFailingElementsSubtreeIsSkippedAndItsSiblingsWalked) {
  FakeTreeDesktop fake;
  // The fourth value sets fails on node 1. Its child Hidden would answer if asked, so its absence
  // shows that the walk never went below the failing node.
  fake.tree.nodes = {{"AXGroup", "", {1, 3}}, {"AXGroup", "", {2}, true}, {"AXButton", "Hidden", {}},
                     {"AXButton", "After", {}}};
  EXPECT_EQ(titles(walkAXInfo(fake.tree.handle(0), {})), (std::vector<std::string>{"AXButton After"}));
}

TEST(AXTreeWalk, SnapshotListsClickableElementsOfTheFocusedWindow) {
  SceneDesktop scene(kScene);
  // Takes no element: the window is found through the installed platform, where Walker is the
  // frontmost application.
  auto snapshot = snapshotFocusedWindow();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->first, "") << "an empty window title stays empty";
  std::vector<std::string> listed;
  for (const auto& row : snapshot->second) listed.push_back(row.role + " " + row.title);
  // Zero-size, zero-width and frameless buttons cannot be clicked.
  EXPECT_EQ(listed, (std::vector<std::string>{"AXButton OK", "AXButton OK", "AXSecureTextField ",
                                              "AXCheckBox Remember me"}));
  // Snapshot rows keep the fraction, 10.9, that the walk's signature drops. They are not
  // de-duplicated either, which is why both OK buttons are listed above.
  EXPECT_EQ(snapshot->second[0], (AXSnapshotRow{"AXButton", "OK", 10.9, 20, 80, 24}));
}

}  // namespace
}  // namespace nurlo
