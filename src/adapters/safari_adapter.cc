/*
 * Opens an address through the workspace or lists Safari's tabs through AppleScript, whichever
 * `invoke` picks by the operation's name. An address is parsed and put to the registry's refusal
 * check before it reaches the desktop, while the tab list takes nothing from the arguments. Both
 * report success and failure alike as a ToolText, and nothing is kept between calls.
 */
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

ToolText open(const ToolArguments& arguments) {
  auto text = arguments.text("url");
  auto address = text ? UrlAddress::parse(*text) : std::nullopt;
  if (!address) return ToolText::failed("url is required");
  // Has to stay ahead of openURL: a refused address returns here, so no handler receives it.
  if (auto refusal = AdapterRegistry::refuseUnsafeOpen(*address)) return ToolText::refused(*refusal);
  if (!platform().workspace().openURL(address->text)) {
    return ToolText::failed("Could not open " + address->text + ": the system found nothing to open it with.");
  }
  return "Opened " + address->text + " in the default browser.";
}

ToolText tabs() {
  ScriptOutcome outcome = platform().scripts().runAppleScript(kTabListScript, kTabListTimeout);
  // The status is tested before the output, so a failed script that printed nothing is not told as
  // "No Safari tabs."
  if (outcome.status != 0) return ToolText::failed("Could not list Safari tabs: " + outcome.output);
  if (outcome.output.empty()) return "No Safari tabs.";
  return outcome.output;
}

}  // namespace

ToolText SafariAdapter::invoke(const std::string& operation, const ToolArguments& arguments) const {
  if (operation == "open") return open(arguments);
  if (operation == "tabs") return tabs();
  return ToolText::failed("Safari adapter supports open and tabs.");
}

}  // namespace nurlo
