#include "adapters/system_settings_adapter.h"

#include <cctype>
#include <string_view>

#include "platform/platform.h"
#include "system/app_resolution.h"
#include "system/url_address.h"
#include "tools/tool_arguments.h"

namespace nurlo {

namespace {

constexpr std::string_view kScheme = "x-apple.systempreferences";

bool isPaneText(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text)
    if (!std::isalnum(c) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

// Only the Settings scheme, with a pane identifier and at most an anchor of
// the same plain characters: anything else could make the default handler
// open a file or another application.
bool isSettingsAddress(std::string_view address) {
  if (!address.starts_with(kScheme) || address.size() == kScheme.size() || address[kScheme.size()] != ':') {
    return false;
  }
  std::string_view pane = address.substr(kScheme.size() + 1);
  size_t question = pane.find('?');
  if (question == std::string_view::npos) return isPaneText(pane);
  return isPaneText(pane.substr(0, question)) && isPaneText(pane.substr(question + 1));
}

}  // namespace

ToolText SystemSettingsAdapter::invoke(const std::string& operation, const ToolArguments& arguments) const {
  if (operation != "open") {
    return ToolText::failed("Settings adapter supports open (pane: Accessibility, Privacy_Accessibility, Security, Displays, …).");
  }
  const std::string pane = arguments.text("pane").value_or("Privacy_Accessibility");
  const std::string address = pane.find(kScheme) != std::string::npos
                                  ? pane
                                  : std::string(kScheme) + ":com.apple.preference." + pane;
  // What is not an address at all cannot point anywhere else: Settings opens
  // on whatever pane it shows.
  if (!UrlAddress::parse(address)) {
    (void)launchApp("com.apple.systempreferences");
    return "Opened System Settings.";
  }
  if (!isSettingsAddress(address)) {
    return ToolText::refused("Refused: the settings adapter opens only x-apple.systempreferences addresses whose pane is letters, "
           "digits, \".\", \"_\" and \"-\". The address \"" +
           address + "\" is not one.");
  }
  if (!platform().workspace().openURL(address)) {
    return ToolText::failed("Could not open System Settings (" + pane + "): the system found nothing to open " + address + " with.");
  }
  return "Opened System Settings (" + pane + ").";
}

}  // namespace nurlo
