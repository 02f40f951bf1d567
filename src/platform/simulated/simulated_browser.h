// A browser's address bar on the simulated desktop: Command-L focuses it,
// typing completes inline, Delete removes the completion, and Return (or
// AXConfirm) navigates: the bar's value, the window's title and the page's
// elements change. A bar may also swallow every key, as a browser behind a
// modal sheet does.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "platform/input_events.h"

namespace nurlo {

class DesktopModel;
struct SimApplication;
using NodeId = uint64_t;

struct SimAddressBar {
  std::vector<std::string> completions;
  bool swallowKeys = false;
  bool ignoresConfirm = false;
  nlohmann::json pages = nlohmann::json::object();  // host -> page
  std::size_t selectedSuffix = 0;  // bytes of inline completion at the end of the value, selected
  std::vector<NodeId> pageNodes;   // the current page's elements
};

namespace SimulatedBrowser {

// Makes the element an address bar as the scene's "addressBar" describes.
void attach(DesktopModel& model, NodeId bar, const nlohmann::json& scene);

// A key reaching the application; true when its address bar took it.
bool key(DesktopModel& model, SimApplication& app, const KeyEvent& event, double nowSeconds);

// An action on an element; true when it was an address bar's AXConfirm.
bool perform(DesktopModel& model, NodeId id, std::string_view trigger, double nowSeconds);

}  // namespace SimulatedBrowser
}  // namespace nurlo
