// How many requests to the application inspect_window and find_element make
// on a window of 2,000 elements, and how long they take. Their walks must ask
// no attribute of one element twice (the tools' own look-up of the window id
// asks its role once more, before the walk).
// Usage: ax_walk_bench [rounds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "../tests/testing/counting_accessibility.h"
#include "accessibility/ax_inspection.h"
#include "accessibility/ax_tree_walk.h"
#include "accessibility/element_registry.h"
#include "accessibility/element_search.h"
#include "platform/simulated/simulated_desktop.h"

namespace {

using nlohmann::json;
using namespace nurlo;

// 100 groups of 19 texts and one button: 2,000 leaves, 100 of them interactive.
std::string sceneText() {
  json children = json::array();
  for (int group = 0; group < 100; ++group) {
    json members = json::array();
    for (int i = 0; i < 19; ++i)
      members.push_back({{"role", "AXStaticText"}, {"value", "Line " + std::to_string(group * 19 + i)},
                         {"frame", {10, group * 20 + i, 300, 18}}});
    members.push_back({{"role", "AXButton"}, {"title", "Button " + std::to_string(group)},
                       {"identifier", fmt::format("b{}", group)}, {"frame", {320, group * 20, 80, 18}}});
    children.push_back({{"role", "AXGroup"}, {"children", members}});
  }
  json scene = {{"applications",
                 {{{"pid", 900}, {"name", "Big"}, {"frontmost", true},
                   {"windows", {{{"key", "w"}, {"title", "Big"}, {"frame", {0, 0, 1200, 2400}}, {"children", children}}}}}}}};
  return scene.dump();
}

template <typename Body>
void measure(const char* name, int rounds, nurlo::testing::CountingAccessibility& counting, bool walkOnly, Body body) {
  counting.reset();
  body();  // the first round registers; later rounds find the ids known
  const int requests = counting.requests();
  const int most = counting.mostReadsOfOneAttribute();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) body();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-28s %6d requests (%.2f per element)  most reads of one attribute: %d  %.3f ms per call\n", name,
              requests, requests / 2100.0, most, ms / rounds);
  if (walkOnly && most > 1) {
    std::fprintf(stderr, "%s read an attribute of one element more than once\n", name);
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
  auto desktop = SimulatedDesktop::fromSceneText(sceneText()).value();
  nurlo::testing::CountingAccessibility counting(*desktop);
  ScopedPlatform scope(std::make_shared<nurlo::testing::AccessibilityOverridePlatform>(desktop, counting));
  const int64_t window = ElementRegistry::shared().registerElement(desktop->element("w"));

  const AXElement root = desktop->element("w");
  AXWalkOptions inspection;
  inspection.registerRows = true;
  measure("inspect_window", rounds, counting, false, [&] { inspectWindow(window); });
  measure("  its walk", rounds, counting, true, [&] { walkAXInfo(root, inspection); });
  measure("find_element contains", rounds, counting, false,
          [&] { findElement(window, {.title = "button 99", .titleMatch = TitleMatch::contains}); });
  measure("  its walk", rounds, counting, true,
          [&] { collectMatches(root, {.title = "button 99", .titleMatch = TitleMatch::contains}, true, 20, 1.2); });
  measure("find_element fuzzy", rounds, counting, false,
          [&] { findElement(window, {.title = "button 42", .titleMatch = TitleMatch::fuzzy}); });
  measure("  its walk", rounds, counting, true,
          [&] { collectMatches(root, {.title = "button 42", .titleMatch = TitleMatch::fuzzy}, true, 20, 1.2); });
  return 0;
}
