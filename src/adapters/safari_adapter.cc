#include "adapters/safari_adapter.h"

#include "adapters/adapter_registry.h"
#include "platform/platform.h"
#include "system/url_address.h"
#include "tools/tool_arguments.h"

namespace nurlo {

namespace {

constexpr double kTabListTimeout = 10;

// One line per tab, windows and tabs in order: name, a tab, the address.
constexpr const char* kTabListScript =
    "tell application \"Safari\"\n"
    "set theLines to \"\"\n"
    "repeat with theWindow in windows\n"
    "repeat with theTab in tabs of theWindow\n"
    "set theLines to theLines & (name of theTab) & tab & (URL of theTab) & linefeed\n"
    "end repeat\n"
    "end repeat\n"
    "return theLines\n"
    "end tell";

std::string open(const ToolArguments& arguments) {
  auto text = arguments.text("url");
  auto address = text ? UrlAddress::parse(*text) : std::nullopt;
  if (!address) return "url is required";
  if (auto refusal = AdapterRegistry::refuseUnsafeOpen(*address)) return *refusal;
  if (!platform().workspace().openURL(address->text)) {
    return "Could not open " + address->text + ": the system found nothing to open it with.";
  }
  return "Opened " + address->text + " in the default browser.";
}

std::string tabs() {
  ScriptOutcome outcome = platform().scripts().runAppleScript(kTabListScript, kTabListTimeout);
  if (outcome.status != 0) return "Could not list Safari tabs: " + outcome.output;
  if (outcome.output.empty()) return "No Safari tabs.";
  return outcome.output;
}

}  // namespace

std::string SafariAdapter::invoke(const std::string& operation, const ToolArguments& arguments) const {
  if (operation == "open") return open(arguments);
  if (operation == "tabs") return tabs();
  return "Safari adapter supports open and tabs.";
}

}  // namespace nurlo
