/*
 * Plays the part of a browser around one text field: keys edit the field's AXValue, and navigation
 * rewrites the bar, the window title and the page's nodes from a table keyed by host. State is
 * split between the SimAddressBar, which holds completions and the selected suffix, and the bar's
 * SimNode, which holds the text and selectedAll, so the two must change together. An element has
 * to go through attach before key or perform will treat it as a bar.
 */
#include "platform/simulated/simulated_browser.h"

#include <algorithm>
#include <cctype>

#include "platform/simulated/desktop_model.h"
#include "support/utf8_text.h"

namespace nurlo::SimulatedBrowser {
namespace {

constexpr uint16_t kKeyL = 37;

std::string lowered(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string withoutScheme(std::string text) {
  for (std::string_view scheme : {"https://", "http://"})
    if (lowered(text.substr(0, scheme.size())) == scheme) return text.substr(scheme.size());
  return text;
}

// What the page table is keyed by: lower-cased, no scheme, no www., no path.
std::string hostOf(const std::string& address) {
  std::string host = lowered(withoutScheme(address));
  if (host.starts_with("www.")) host.erase(0, 4);
  return host.substr(0, host.find('/'));
}

// Guarantees a string to edit: a missing value, or one of another type, is replaced by empty text
// first.
std::string& valueOf(SimNode& node) {
  auto& stored = node.attributes["AXValue"];
  if (!std::holds_alternative<std::string>(stored)) stored = std::string();
  return std::get<std::string>(stored);
}

// The address bar in the application's front window, else any of its bars.
NodeId addressBarOf(DesktopModel& model, pid_t pid) {
  std::vector<NodeId> windows = model.windowsOf(pid);
  NodeId any = 0;
  for (const auto& [id, bar] : model.addressBars) {
    SimNode* node = model.liveNode(id);
    if (!node || node->pid != pid) continue;
    // The front window's bar wins at once; otherwise the first live bar of this process found in
    // the map is kept as the fallback, and 0 means there is none.
    if (!windows.empty() && model.windowOf(id) == windows.front()) return id;
    if (any == 0) any = id;
  }
  return any;
}

// Takes the first completion that is longer than the text and starts with it, ignoring case. For
// "Exa" and "example.com" the value becomes "Example.com" with a suffix of 8, so the typed letters
// keep their case.
void completeInline(SimAddressBar& bar, std::string& value) {
  const std::string typed = lowered(value);
  for (const std::string& completion : bar.completions) {
    if (completion.size() > value.size() && lowered(completion).starts_with(typed)) {
      bar.selectedSuffix = completion.size() - value.size();
      value += completion.substr(value.size());
      return;
    }
  }
}

void navigate(DesktopModel& model, NodeId barId, double nowSeconds) {
  SimAddressBar& bar = model.addressBars.at(barId);
  SimNode& node = model.nodes.at(barId);
  std::string& value = valueOf(node);
  const std::string host = hostOf(value);
  const nlohmann::json page = bar.pages.contains(host) ? bar.pages[host] : nlohmann::json::object();
  value = page.value("address", "https://" + withoutScheme(value));
  bar.selectedSuffix = 0;
  node.selectedAll = false;

  const NodeId window = model.windowOf(barId);
  if (window == 0) return;
  model.nodes.at(window).attributes["AXTitle"] = page.value("title", host);
  // The previous page's elements go before the new ones are built, and pageNodes is refilled so
  // that the next navigation can remove these in turn.
  for (NodeId old : bar.pageNodes) model.destroy(old);
  bar.pageNodes.clear();
  const Point origin = model.frame(model.nodes.at(window)).value_or(Rect{}).origin;
  for (const auto& child : page.value("children", nlohmann::json::array()))
    bar.pageNodes.push_back(model.buildElement(node.pid, window, child, origin));
  (void)nowSeconds;
}

}  // namespace

void attach(DesktopModel& model, NodeId barId, const nlohmann::json& scene) {
  SimAddressBar bar;
  bar.completions = scene.value("completions", std::vector<std::string>{});
  bar.swallowKeys = scene.value("swallowKeys", false);
  bar.ignoresConfirm = scene.value("ignoresConfirm", false);
  bar.pages = scene.value("pages", nlohmann::json::object());
  model.addressBars[barId] = std::move(bar);
  SimNode& node = model.nodes.at(barId);
  // SimulatedDesktop::performAction refuses an action the element does not list, so without this
  // entry AXConfirm would never reach perform.
  if (std::ranges::find(node.actions, "AXConfirm") == node.actions.end()) node.actions.push_back("AXConfirm");
}

bool key(DesktopModel& model, SimApplication& app, const KeyEvent& event, double nowSeconds) {
  const NodeId barId = addressBarOf(model, app.pid);
  if (barId == 0) return false;
  SimAddressBar& bar = model.addressBars.at(barId);
  // Tested before the focus and the key, so a swallowing bar takes keys even while another element
  // is focused.
  if (bar.swallowKeys) return true;
  SimNode& node = model.nodes.at(barId);
  const bool command = (event.flags & ModifierFlag::command) != 0;
  if (command && event.keyCode == kKeyL) {
    model.focus(barId);
    node.selectedAll = true;
    bar.selectedSuffix = 0;
    return true;
  }
  if (app.focused != barId || command || (event.flags & ModifierFlag::control)) return false;
  const std::string typed = Utf8Text::fromUtf16(event.text);
  std::string& value = valueOf(node);
  if (event.keyCode == KeyCode::returnKey || typed == "\r" || typed == "\n") {
    navigate(model, barId, nowSeconds);
    return true;
  }
  // Delete removes just the offered completion: "example.com" with a suffix of 8 goes back to
  // "exa". With no suffix the key is left to the caller.
  if (event.keyCode == KeyCode::deleteKey && bar.selectedSuffix > 0) {
    // The minimum keeps the subtraction from wrapping when the value has since been replaced by a
    // shorter one.
    value.erase(value.size() - std::min(bar.selectedSuffix, value.size()));
    bar.selectedSuffix = 0;
    return true;
  }
  if (event.keyCode == KeyCode::deleteKey || typed.empty()) return false;
  // What is typed replaces the selection: everything after Command-L, or
  // the completion offered after the last character.
  if (node.selectedAll) {
    value.clear();
  } else if (bar.selectedSuffix > 0) {
    value.erase(value.size() - std::min(bar.selectedSuffix, value.size()));
  }
  node.selectedAll = false;
  bar.selectedSuffix = 0;
  value += typed;
  completeInline(bar, value);
  return true;
}

bool perform(DesktopModel& model, NodeId id, std::string_view trigger, double nowSeconds) {
  if (trigger != "AXConfirm" || !model.addressBars.contains(id)) return false;
  // A bar that ignores the confirmation still reports it as handled, so the caller sees success
  // and an unchanged page.
  if (!model.addressBars.at(id).ignoresConfirm) navigate(model, id, nowSeconds);
  return true;
}

}  // namespace nurlo::SimulatedBrowser
