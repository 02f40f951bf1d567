/*
 * Checks an address, types it into a browser window through keys posted to the browser's process,
 * and confirms the result from the address bar. If the bar does not show the address after Return,
 * the value is written through accessibility and submitted, and there the window title must change
 * as well. The window's baseline is stored before the first key, so diff_window can show the
 * effect of the navigation. Cookie banners are handled after a confirmed navigation.
 */
#include "accessibility/window_navigation.h"

#include <cctype>
#include <chrono>
#include <variant>

#include "accessibility/address_bar.h"
#include "accessibility/ax_attributes.h"
#include "accessibility/cookie_banner.h"
#include "accessibility/element_registry.h"
#include "accessibility/element_value.h"
#include "accessibility/web_ax_enabler.h"
#include "accessibility/window_snapshot.h"
#include "cursor/agent_cursor.h"
#include "input/keyboard_input.h"
#include "platform/platform.h"
#include "support/unicode_text.h"
#include "system/url_address.h"

namespace nurlo {
namespace {

constexpr auto kAfterAddressShortcut = std::chrono::milliseconds(60);
constexpr auto kAfterTyping = std::chrono::milliseconds(50);
constexpr double kTypingCharDelay = 0.002;
constexpr std::string_view kUntouched = " Real cursor and OS focus were not touched.";
constexpr std::string_view kCookieRealClick =
    " The cookie banner's button needed a real click, so the real cursor moved and the browser came to the front.";

// A letter first, then letters, digits, plus, minus or dot. Host names such as localhost pass too,
// so the caller also looks at what follows the colon.
bool isSchemeText(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) return false;
  for (char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

// "8080", "8080/path": what follows a host name's colon.
bool isPortText(std::string_view text) {
  // At least one digit is needed, and the digits must run to the end or to a slash, question mark
  // or hash: "8080abc" is no port.
  std::size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  return digits > 0 && (digits == text.size() || text[digits] == '/' || text[digits] == '?' || text[digits] == '#');
}

std::optional<Point> centreOf(const AXElement& element) {
  auto position = axPosition(element);
  auto size = axSize(element);
  // Written as a negated comparison so that a NaN size is rejected along with zero and negative
  // ones.
  if (!position || !size || !(size->width > 0) || !(size->height > 0)) return std::nullopt;
  return Point{position->x + size->width / 2, position->y + size->height / 2};
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::optional<std::string> refuseUnsafeNavigation(const std::string& url) {
  const std::string text = UnicodeText::trimmed(url);
  std::string scheme;
  if (auto colon = text.find(':'); colon != std::string::npos) {
    std::string_view before(text.data(), colon);
    if (isSchemeText(before) && !isPortText(std::string_view(text).substr(colon + 1)))
      scheme = UnicodeText::lowercased(before);
  }
  if (!scheme.empty() && scheme != "http" && scheme != "https") {
    return "Refused: navigate types only http and https addresses (a bare host name counts as https). The scheme " +
           quoted(scheme) + " could run code or hand the address to another application.";
  }
  // A bare host gets https in front for the parse alone; this function passes no rewritten address
  // back.
  if (text.empty() || !UrlAddress::parse(scheme.empty() ? "https://" + text : text)) {
    return "Refused: " + quoted(url) +
           " is not a web address. navigate types only http and https addresses and bare host names.";
  }
  return std::nullopt;
}

ToolText navigateWindow(int64_t windowId, const std::string& url, std::stop_token stop) {
  ElementRegistry& registry = ElementRegistry::shared();
  auto lookup = registry.lookUp(windowId);
  const auto* live = std::get_if<ElementRegistry::Live>(&lookup);
  if (!live) return ToolText::failed(registry.explainMissing(windowId, "inspect_application"));
  const AXElement window = live->element;
  const std::string id = std::to_string(windowId);

  Platform& desktop = platform();
  Accessibility& accessibility = desktop.accessibility();
  auto pid = accessibility.processId(window);
  if (!pid) return ToolText::failed("Could not resolve the owning process of window " + id + ".");
  // Nothing is typed before the address is known to be a web address.
  if (auto refusal = refuseUnsafeNavigation(url)) return ToolText::refused(*refusal);
  const std::string pidText = std::to_string(*pid);

  WebAXEnabler::shared().enable(*pid);
  // Read before any key is sent, because the fallback below compares against it to tell a new page
  // from a mere change of the bar's text.
  const std::string titleBefore = axString(window, "AXTitle");
  (void)accessibility.performAction(window, "AXRaise");
  (void)accessibility.setAttributeValue(window, "AXMain", AXValue(true));
  // Must come before the typing, or the changes it causes would already be part of the baseline.
  WindowSnapshotStore::shared().setBaseline(window,
                                            windowSnapshot(window, kActionSnapshotLimit, kActionSnapshotBudget));

  auto bar = findAddressBar(window);
  // Without an address bar the marker falls back to the centre of the window.
  if (auto centre = centreOf(bar ? *bar : window)) showMarker(*centre, bar ? MarkerKind::click : MarkerKind::move);

  Clock& clock = desktop.clock();
  (void)KeyboardInput::pressShortcut(desktop, {"cmd", "l"}, *pid, 0, stop);
  // Gives the browser time to move its focus to the address bar before the first character
  // arrives.
  clock.sleepFor(kAfterAddressShortcut, stop);
  KeyboardInput::typeText(desktop, url, *pid, kTypingCharDelay, stop);
  clock.sleepFor(kAfterTyping, stop);

  // With no bar there is nothing to read back, so Return is sent and the answer says that the
  // result is unverified. The cookie step is skipped on this path.
  if (!bar) {
    (void)KeyboardInput::pressShortcut(desktop, {"return"}, *pid, 0, stop);
    return "Sent " + url + " to window " + id + " with Cmd+L, type, Return, all posted directly to pid " + pidText +
           ". No address bar element was visible to verify against, so confirm with diff_window or read_text." +
           std::string(kUntouched);
  }

  // A browser that completes the typed host selects the rest after the
  // cursor; Delete removes it so Return opens what was asked for.
  const std::string typed = axString(*bar, "AXValue");
  // If "exam" was typed and the bar reads "example.com", the bar is longer and starts with the
  // typed text, so Delete is pressed. The length test keeps an exact match out, where Delete would
  // remove the last typed character. Both sides are lowercased, so a difference in case does not
  // hide a completion.
  if (UnicodeText::characterCount(typed) > UnicodeText::characterCount(url) &&
      UnicodeText::lowercased(typed).starts_with(UnicodeText::lowercased(url)))
    (void)KeyboardInput::pressShortcut(desktop, {"delete"}, *pid, 0, stop);
  (void)KeyboardInput::pressShortcut(desktop, {"return"}, *pid, 0, stop);

  // Stays empty until one of the two ways is confirmed, which the failure branch below relies on.
  std::string result;
  if (auto shown = waitForAddressBar(*bar, url, stop)) {
    result = "Navigated window " + id + " to " + url + ". The address bar now reads " + quoted(*shown) + ".";
  } else if (!stop.stop_requested() && accessibility.setAttributeValue(*bar, "AXValue", AXValue(url))) {
    // Setting the value does not load a page by itself, so the bar has to be submitted too. The
    // returned text is woven into the answers.
    const std::string fragment = submitElement(*bar, SubmitStrategy::addressBar, stop);
    if (auto again = waitForAddressBar(*bar, url, stop)) {
      // The write alone makes the bar show the address; only a new page
      // (the window's title changes) shows that the browser went there.
      const std::string titleAfter = axString(window, "AXTitle");
      if (titleAfter == titleBefore) {
        return ToolText::failed("Wrote " + url + " into the address bar of window " + id + fragment +
                                " But the page did not change: the window's title still reads " + quoted(titleAfter) +
                                ", so the navigation is not confirmed. Call focus_window on " + id + " and try again.");
      }
      result = "Navigated window " + id + " to " + url + " through the address bar's accessibility value" + fragment +
               " It now reads " + quoted(*again) + ".";
    }
  }
  // Reached when neither wait saw the address, when the bar refused the value, or when a stop came
  // before the fallback.
  if (result.empty()) {
    return ToolText::failed("Tried to navigate window " + id + " to " + url +
                            ", but after about 4s the address bar still reads " + quoted(axString(*bar, "AXValue")) +
                            ". Something is swallowing the keystrokes: a modal sheet, a full screen space, or an app "
                            "ignoring background key events. Call focus_window on " +
                            id + " and try again.");

  }
  // Runs after the confirmation, so the search for a banner concerns the page just opened. If
  // accepting it took a real click, the sentence about an untouched cursor would be untrue and is
  // replaced.
  auto cookies = CookieBanner::maybeAcceptCookieBanner(window, stop);
  result += cookies && cookies->realCursor ? std::string(kCookieRealClick) : std::string(kUntouched);
  if (cookies) result += " " + cookies->note;
  return result;
}

}  // namespace nurlo
