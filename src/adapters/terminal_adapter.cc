/*
 * Opens Terminal in one of two ways: with a `profile` argument it runs a short AppleScript against
 * Terminal's window 1, without one it launches the application by bundle identifier. Both ways
 * report failure with the same opening words, followed by the reason they got.
 */
#include "adapters/terminal_adapter.h"

#include "platform/platform.h"
#include "tools/tool_arguments.h"
#include "system/app_resolution.h"
#include "support/unicode_text.h"

namespace nurlo {

namespace {

constexpr double kScriptTimeout = 5;
constexpr const char* kNewShellScript = "tell application \"Terminal\" to do script \"\" in window 1";

}  // namespace

ToolText TerminalAdapter::invoke(const std::string& operation, const ToolArguments& arguments) const {
  if (operation != "open") return ToolText::failed("Terminal adapter supports open.");
  // The name is only echoed in the answer and never becomes part of the script, so it needs no
  // AppleScript quoting.
  if (auto profile = arguments.text("profile")) {
    // Terminal's scripting cannot pick a named profile, so the profile is only
    // reported back; whether the shell opened is not.
    ScriptOutcome outcome = platform().scripts().runAppleScript(kNewShellScript, kScriptTimeout);
    if (outcome.status != 0) return ToolText::failed("Could not open Terminal: " + UnicodeText::trimmed(outcome.output));
    return "Opened Terminal (profile " + *profile +
           " is a hint only; Terminal scripting does not always honour named profiles).";
  }
  ToolText launched = launchApp("com.apple.Terminal");
  if (!launched.succeeded()) return ToolText::failed("Could not open Terminal: " + launched.text);
  return "Opened Terminal.";
}

}  // namespace nurlo
