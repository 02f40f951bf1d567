/*
 * Turns caller text into one AppleScript statement, runs it through the platform's script runner
 * and words the result as a reply. Text enters the script only through appleScriptLiteral, and a
 * given sound must match the fixed list before the script is built.
 */
#include "system/notification_post.h"

#include "platform/platform.h"
#include "support/text_folding.h"
#include "support/unicode_text.h"
#include "system/apple_script_literal.h"

namespace nurlo {
namespace {

constexpr double kScriptTimeoutSeconds = 10;

// An empty string counts as absent, so an empty sound both skips the list check and adds no
// clause.
bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

std::string notificationScript(const std::string& message, const std::string& title,
                               const std::optional<std::string>& subtitle, const std::optional<std::string>& sound) {
  std::string script = "display notification " + appleScriptLiteral(message) + " with title " + appleScriptLiteral(title);
  if (present(subtitle)) script += " subtitle " + appleScriptLiteral(*subtitle);
  if (present(sound)) script += " sound name " + appleScriptLiteral(*sound);
  return script;
}

ToolText postNotification(const std::string& message, const std::string& title,
                             const std::optional<std::string>& subtitle, const std::optional<std::string>& sound) {
  if (present(sound)) {
    bool known = false;
    // Case is ignored, so "glass" matches "Glass"; the script still receives the caller's
    // spelling.
    for (std::string_view name : kNotificationSounds) known = known || TextFolding::equalsIgnoringCase(*sound, name);
    if (!known) {
      std::string names;
      for (std::string_view name : kNotificationSounds) names += (names.empty() ? "" : ", ") + std::string(name);
      return ToolText::failed("Unknown sound \"" + *sound + "\". Available: " + names + ".");
    }
  }
  ScriptOutcome outcome =
      platform().scripts().runAppleScript(notificationScript(message, title, subtitle, sound), kScriptTimeoutSeconds);
  // Only the status decides success. The script's output is used to explain a failure and is
  // dropped otherwise.
  if (outcome.status != 0)
    return ToolText::failed("Notification failed (status " + std::to_string(outcome.status) +
                            "): " + UnicodeText::trimmed(outcome.output));

  return "Posted a notification titled \"" + title +
         "\". Note it is delivered under the identity of the app hosting this server, so it will not appear at all if "
         "notifications are turned off for that app in System Settings.";
}

}  // namespace nurlo
