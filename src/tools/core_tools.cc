/*
 * Declares the core tools as data: a name, a description for the client, the argument properties
 * and the required argument names. The list is built on the first request and the same constant
 * vector is returned from then on. Nothing here runs a tool; the link to the code that does is the
 * name alone, which executeTool looks up in its own table. A change to a name or an argument
 * therefore has to be made on both sides, and captions in status_label.cc are matched by the same
 * names.
 */
#include "tools/core_tools.h"

#include "tools/tool_schema.h"

namespace nurlo {
namespace {

// Each entry: name, description, properties in declaration order, required names in order.
std::vector<mcp::Tool> declare() {
  // The third argument pairs property names with types, the fourth lists the required ones, and
  // every required name also appears among the properties. Empty braces mean no properties, as for
  // Snapshot, or nothing required. Rules the two lists don't express stand only in the
  // description: Drag takes from/to or path, so its required list is empty, and the cap of 300 on
  // Wait is prose beside a plain numberType(). Adjacent string literals join with nothing between
  // them, so each piece that ends between words needs its trailing space. Entry order is the order
  // of the returned vector.
  return {
    tool("inspect_application",
         "PRIMARY: List an application's AX-visible windows (id + title) via the Accessibility API. Omit name "
         "to use the frontmost app. Use the returned window id with inspect_window/find_element. Never moves "
         "the real cursor.",
         {{"name", stringType()}},
         {}),
    tool("inspect_desktop",
         "PRIMARY for anything outside an application window: lists the menu bar extras (wifi, bluetooth, "
         "battery, third-party status icons), the Dock, the desktop icons, and whichever system overlay is "
         "currently open (Spotlight, Control Centre, Notification Centre, Launchpad, Mission Control). "
         "inspect_application only sees an app's own windows, so none of these are reachable through it. "
         "Returns element ids usable with press_element -- opening the wifi menu is inspect_desktop then "
         "press_element, no coordinates involved. section narrows the scan to \"menubar\", \"dock\", "
         "\"desktop\" or \"overlays\"; the default \"all\" does every one. Never moves the real cursor.",
         {{"section", enumOf({"all", "menubar", "dock", "desktop", "overlays"})}},
         {}),
    tool("inspect_window",
         "PRIMARY: List a window's interactive elements (id, role, title, current state -- checked=true/false "
         "for checkboxes/toggles, value= for fields -- identifier, supported actions) via the Accessibility "
         "API, given a window id from inspect_application. Never moves the real cursor.",
         {{"windowId", numberType()}},
         {"windowId"}),
    tool("find_element",
         "PRIMARY: Search for elements by role/title/identifier, scoped to a windowId (from "
         "inspect_application) or the frontmost app's focused window if omitted. Returns element ids for "
         "press_element/set_value/scroll_element, with current state (checked=true/false for "
         "checkboxes/toggles, value=... for fields). titleMatch: \"contains\" (default), \"exact\", or "
         "\"fuzzy\" -- fuzzy scores title words individually and returns RANKED candidates, ideal when you "
         "only know part of a name; all modes ignore case and accents. Web content in Chromium browsers is "
         "exposed too (under AXWebArea; enabled automatically on first inspection -- re-run once if a page "
         "seems empty). An explicit role matches ANY role (e.g. AXStaticText, AXRow, AXCell), not just "
         "interactive ones. Never moves the real cursor.",
         {{"windowId", numberType()}, {"role", stringType()}, {"title", stringType()}, {"identifier", stringType()},
          {"titleMatch", enumOf({"contains", "exact", "fuzzy"})}},
         {}),
    tool("press_element",
         "PRIMARY: Press a button/menu item/link found via inspect_window or find_element, using the "
         "Accessibility API (AXPress) -- does not move the real mouse cursor. THE EFFECT IS VERIFIED: the "
         "window's AX tree is compared before and after, and the reply says whether anything actually changed, "
         "because AXPress reporting success only means the action was accepted, not that the app acted on it. "
         "If the element doesn't support AXPress at all, it escalates automatically -- a click posted directly "
         "to the owning process, then a real system-cursor click with the window focused -- and reports which "
         "one worked (fallback_used: true). If AXPress IS accepted but changes nothing (the usual "
         "SwiftUI/System Settings case), it stops and tells you, rather than retrying: re-call with escalate: "
         "true to follow up with a real click. That is opt-in so a press whose effect is simply invisible to "
         "the AX tree cannot fire twice. Also captures a baseline, so diff_window right after shows exactly "
         "what changed.",
         {{"elementId", numberType()}, {"escalate", booleanType()}, {"verify", booleanType()}},
         {"elementId"}),
    tool("set_value",
         "PRIMARY: Set a text field/control's value directly via the Accessibility API -- does not move the "
         "real mouse cursor or use the keyboard. Pass submit: true to also commit the value like Enter would "
         "(AXConfirm, falling back to a Return keypress delivered only to the owning app) -- required for e.g. "
         "browser address bars, where setting the value alone does NOT navigate. Falls back to click+type "
         "posted directly to the owning process if the element doesn't support AXSetValue.",
         {{"elementId", numberType()}, {"value", stringType()}, {"submit", booleanType()}},
         {"elementId", "value"}),
    tool("scroll_element",
         "Scroll a specific element by dx/dy. Posts a continuous pixel-delta wheel gesture to the owning "
         "process first (real cursor stays put). THE EFFECT IS VERIFIED against the window's AX tree. Chromium "
         "and some SwiftUI panes ignore process-targeted wheel events -- they hit-test the hardware pointer -- "
         "so if nothing moves, this warps onto the element, posts a HID gesture, and puts the cursor back "
         "(fallback_used: true). dy is vertical, positive = up; dx is horizontal.",
         {{"elementId", numberType()}, {"dx", numberType()}, {"dy", numberType()}},
         {"elementId"}),
    tool("read_text",
         "PRIMARY for reading content: extract the rendered TEXT under a window (id from inspect_application) "
         "or element (id from find_element) in reading order -- code viewers, docs, logs, tables, anything. "
         "Unlike inspect_window/find_element (interactive elements only) this returns actual page text, and it "
         "usually includes content scrolled out of view, so prefer it over Screenshot whenever the goal is "
         "reading rather than looking. Scope to a specific element (e.g. the content pane) for large pages. "
         "maxChars defaults to 50000. If compact read_text is enabled in Settings, long dense pages may come "
         "back as a compact PNG plus exact identifiers instead of the raw text; pass asText: true for a "
         "byte-exact copy. That option is off by default.",
         {{"elementId", numberType()}, {"maxChars", numberType()}, {"asText", booleanType()}},
         {"elementId"}),
    tool("focus_window",
         "Bring a window (id from inspect_application) to real OS-level focus: raises it, activates its app, "
         "and VERIFIES the app became frontmost before returning. Only needed when an app ignores background "
         "events or for drag interactions -- pid-targeted Type/Shortcut/Click (with windowId/app/elementId) "
         "work without OS focus and don't interrupt the user.",
         {{"windowId", numberType()}},
         {"windowId"}),
    tool("navigate",
         "PRIMARY for browsers: navigate a browser window (id from inspect_application) to a URL atomically. "
         "Focuses the address bar with Cmd+L, types the URL, strips any inline autocomplete suffix so you land "
         "on the URL you asked for, presses Return, then VERIFIES the address bar actually changed before "
         "returning. When policy.auto_accept_cookies is on (default), also tries to dismiss common cookie "
         "consent banners. Every event is posted to the owning process, so there are no global keyboard "
         "events, no focus race, and the real cursor is untouched. If the result says it could not verify, the "
         "page did not load. Use wait_for_element afterward to know when the page is ready.",
         {{"windowId", numberType()}, {"url", stringType()}},
         {"windowId", "url"}),
    tool("diff_window",
         "Cheap verification without a Screenshot: reports which interactive AX elements "
         "appeared/disappeared/changed state in a window since the last baseline. press_element, set_value, "
         "navigate, scroll_element and Scroll capture a baseline automatically right before acting, so the "
         "pattern is simply: act, then diff_window -- state changes like checked=false -> checked=true show up "
         "as -/+ lines. If no baseline existed, the result says so explicitly (nothing is compared).",
         {{"windowId", numberType()}},
         {"windowId"}),
    tool("wait_for_element",
         "Poll (every 0.3s, up to timeout seconds, default 10) until an element matching role/title/identifier "
         "exists in the window (windowId from inspect_application, or frontmost focused window if omitted). "
         "titleMatch works as in find_element. Returns matching element ids on success. Replaces blind "
         "Wait+Screenshot pairs for page loads and panel transitions.",
         {{"windowId", numberType()}, {"role", stringType()}, {"title", stringType()}, {"identifier", stringType()},
          {"titleMatch", enumOf({"contains", "exact", "fuzzy"})}, {"timeout", numberType()}},
         {}),
    tool("invoke_menu",
         "PRIMARY: Open a top-level menu bar item and click a menu item by title, entirely via the "
         "Accessibility API. Omit app for the frontmost app. Never moves the real cursor.",
         {{"app", stringType()}, {"menu", stringType()}, {"item", stringType()}},
         {"menu", "item"}),
    tool("Click",
         "Click at screen coordinates [x, y]. Prefer press_element (Accessibility API). If a coordinate click "
         "is unavoidable, pass app (name/bundle id): the click is posted directly to that app -- the real "
         "cursor does not move and the app does not need to be frontmost (second-cursor mode). WITHOUT app "
         "this moves the user's real cursor: last resort only. The result reports which AX element was under "
         "the point, so verify the target BEFORE assuming the click landed where intended. The pointer "
         "approaches the target on a curved, human-timed path and the button is held for a real press duration "
         "(adds ~0.2-1s, and makes hover/press states fire the way they do for a person); pass human:false for "
         "an instant click.",
         {{"x", numberType()}, {"y", numberType()}, {"button", enumOf({"left", "right", "middle"})},
          {"clicks", numberType()}, {"app", stringType()}, {"human", booleanType()}},
         {"x", "y"}),
    tool("Move",
         "Move the pointer to screen coordinates [x, y] without clicking -- useful on its own to trigger hover "
         "states (tooltips, menus, reveal-on-hover controls) before acting. Pass app (name/bundle id) to send "
         "the movement to that app only, leaving the user's real cursor where it is; WITHOUT app this moves "
         "the real cursor, so prefer AX-based tools for anything that is not genuinely about hovering. The "
         "move traces a curved, human-timed path of intermediate events (adds ~0.2-1s); pass human:false to "
         "jump instantly.",
         {{"x", numberType()}, {"y", numberType()}, {"app", stringType()}, {"human", booleanType()}},
         {"x", "y"}),
    tool("Drag",
         "Press the mouse at one point, move with the button held, and release -- the gesture Click and Move "
         "cannot express between them. Required for drawing on a canvas, dragging sliders and scrollbars, "
         "resizing via a handle, drag-and-drop, and selecting text by dragging. Give either from/to for a "
         "straight drag, or path (an array of {x, y} points) to trace a shape freehand; a path is followed "
         "exactly as given, while a two-point drag bows on a human curve. Pass app (name/bundle id) to post "
         "the whole gesture to that app without moving the real cursor; WITHOUT app it drives the user's real "
         "pointer and the target window generally needs to be focused first. human:false makes it instant.",
         {{"from", pointType()}, {"to", pointType()}, {"path", arrayOf(pointType())},
          {"button", enumOf({"left", "right", "middle"})}, {"app", stringType()}, {"human", booleanType()}},
         {}),
    tool("Type",
         "Type text. STRONGLY PREFER a target: elementId (from find_element) focuses that field via AX; "
         "windowId (from inspect_application) raises that window within its app -- either way keystrokes are "
         "delivered directly to the owning app, atomically, even if it is not frontmost, and can never land in "
         "the wrong window. app (name/bundle id) targets that app's focused field. With no target, types at "
         "global OS keyboard focus (risky: focus may not be where you assume). Pass submit: true to press "
         "Return once the text is in, which is what a URL bar or a search box needs -- do it here rather than "
         "with a separate Shortcut call, which races the focus and silently leaves the text sitting in the "
         "field.",
         {{"text", stringType()}, {"elementId", numberType()}, {"windowId", numberType()}, {"app", stringType()},
          {"submit", booleanType()}},
         {"text"}),
    tool("Shortcut",
         "Press a key combination, e.g. [\"cmd\",\"c\"] for Cmd+C. STRONGLY PREFER a target -- windowId "
         "(raises that window within its app first, atomically), app (name/bundle id), or elementId: the "
         "keypress is delivered directly to that app even if it is not frontmost, and can never land in the "
         "wrong window. With no target, goes to global OS keyboard focus (risky). hold (seconds, max 10) keeps "
         "the keys down before releasing them: without it the gap between down and up is zero, so key repeat "
         "never starts, press-and-hold pickers never open, and anything duration-sensitive (holding a game "
         "key, sustaining a note on an on-screen piano) registers as an instant tap.",
         {{"keys", arrayOf(stringType())}, {"windowId", numberType()}, {"app", stringType()},
          {"elementId", numberType()}, {"hold", numberType()}},
         {"keys"}),
    tool("Scroll",
         "Scroll by dx, dy pixels. Prefer scroll_element. Pass app plus x/y to aim at a point: a continuous "
         "pixel-delta gesture is posted to that process first, then -- if the window does not move -- a HID "
         "wheel at that point with the real cursor warped there and restored (web pages in Chrome need this). "
         "With no app it scrolls wherever the user's real cursor happens to be: last resort only. dy is "
         "vertical, positive = up.",
         {{"dx", numberType()}, {"dy", numberType()}, {"x", numberType()}, {"y", numberType()},
          {"app", stringType()}},
         {}),
    tool("App",
         "Launch/open an application by name or bundle identifier, e.g. \"Google Chrome\" or "
         "\"com.google.Chrome\".",
         {{"name", stringType()}},
         {"name"}),
    tool("Shell",
         "Run a command and return stdout/stderr and exit code. mode: \"shell\" (default, zsh -c) or "
         "\"osascript\" for AppleScript. Reach for osascript when an app has a scripting dictionary but a thin "
         "Accessibility tree -- Mail, Music, Notes, Reminders, Calendar and the iWork apps are all far easier "
         "to drive by script than by clicking, and things like \"every unread message\" have no UI equivalent "
         "at all. The first script that addresses another app raises a one-time macOS Automation prompt for "
         "whichever app launched this server. PATH is the user's login shell PATH, so Homebrew, mise/asdf/nvm "
         "and tools like rg and jq are all on it. timeout defaults to 10s, is clamped to 1-600s, and is "
         "enforced: a command that outlives it is killed rather than hanging the server. stdin is /dev/null in "
         "shell mode (in osascript mode it carries the script), so interactive commands fail fast instead of "
         "waiting forever. Output is capped at 200KB. Note that SIGPIPE is ignored, so piping a long-running "
         "producer into head prints a write error from the producer even though the output is fine -- bound "
         "the output at the source instead. Also the right tool for fetching URLs and JSON APIs directly -- "
         "hitting a GitLab/GitHub search or raw-file endpoint is one curl call instead of clicking through the "
         "UI.",
         {{"command", stringType()}, {"mode", enumOf({"shell", "osascript"})}, {"timeout", numberType()}},
         {"command"}),
    tool("fetch_url",
         "Fetch a web page and return it as readable text: markup, scripts and styles are stripped and the "
         "reading order is kept. Use this to READ a page (documentation, an article, a changelog) without "
         "opening a browser window at all -- it is far cheaper than navigate + read_text and it does not "
         "disturb the user's browser. For JSON APIs and raw files, Shell with curl gives you the bytes "
         "untouched, which is usually what you want there. Refuses anything that resolves to the local or "
         "private network, on every redirect hop as well as the original URL, so it cannot be turned into a "
         "proxy into the machine's own network. Output is capped at 20000 characters.",
         {{"url", stringType()}, {"timeout", numberType()}},
         {"url"}),
    tool("notify",
         "Post a macOS notification banner. Use it to hand control back to the user -- a long task has "
         "finished, or something needs a decision only they can make -- rather than finishing silently while "
         "they are looking at another window. The banner is delivered under the identity of whichever app "
         "launched this server, so it does not appear at all if notifications are turned off for that app. "
         "sound must be one of the system sounds (Glass, Ping, Basso, Tink, Funk, Bottle, Frog, Hero, Morse, "
         "Pop, Purr, Sosumi, Submarine, Blow).",
         {{"message", stringType()}, {"title", stringType()}, {"subtitle", stringType()}, {"sound", stringType()}},
         {"message"}),
    tool("create_space",
         "Create a new Mission Control desktop space, then VERIFY the space count actually increased before "
         "reporting success. Useful for giving a long automation run its own desktop so it does not shuffle "
         "the windows the user is looking at. There is no API for this -- it opens Mission Control and presses "
         "the add-desktop button in the Dock, the way a person would -- so it is the most fragile tool here: "
         "the button's label is localised and its position has moved between macOS releases. Pass closeAfter: "
         "false to leave Mission Control open.",
         {{"closeAfter", booleanType()}, {"openDelay", numberType()}},
         {}),
    tool("Screenshot",
         "Capture a screenshot. Prefer window or application scope over the whole display. Coordinates stay in "
         "logical points so they match Click/Move on Retina displays. scope: display (default), application, "
         "window, or region. Protected apps are excluded from display captures when ScreenCaptureKit is "
         "available (macOS 14.4+). annotate: true boxes Accessibility elements instead of asking you to "
         "measure pixels.",
         {{"annotate", booleanType()}, {"windowId", numberType()},
          {"scope", enumOf({"display", "application", "window", "region"})}, {"display", numberType()},
          {"app", stringType()}, {"x", numberType()}, {"y", numberType()}, {"width", numberType()},
          {"height", numberType()}, {"maxWidth", numberType()}, {"quality", numberType()}},
         {}),
    tool("Snapshot",
         "Read the frontmost window's interactive elements (role, label, click coordinates) via the "
         "Accessibility API. Call this first to find coordinates for Click/Type instead of guessing from a "
         "screenshot.",
         {},
         {}),
    tool("Wait",
         "Pause execution for the given number of seconds, capped at 300. Prefer wait_for_element, which "
         "returns as soon as the thing you want exists instead of always burning the full delay.",
         {{"seconds", numberType()}},
         {"seconds"}),
    tool("cursor_demo",
         "Glide the AI cursor (a cyan-to-magenta arrow with an emoji status label -- visually distinct from "
         "the user's real pointer) in a short sweep around the screen center, ending with a click pulse. Use "
         "to verify the overlay is visible or to signal presence to the user. The cursor appears for every "
         "tool call (including look/find) and fades out ~12 seconds after the last one (i.e. when the task is "
         "done).",
         {},
         {}),
  };
}

}  // namespace

// Shares its name with a function in the unnamed namespace of core_dispatcher.cc that returns the
// branch table. The two coexist because that one is local to its file and core_dispatcher.cc does
// not include core_tools.h; including it there would make the unqualified call to coreTools()
// ambiguous.
const std::vector<mcp::Tool>& coreTools() {
  // Runs declare() once, on the first call, with thread-safe initialisation. Later calls skip the
  // work of building the schemas and copying the long descriptions, so edits to the declarations
  // can't depend on anything that changes while the process runs.
  static const std::vector<mcp::Tool> tools = declare();
  // The reference stays valid until static objects are destroyed at exit, and the vector is const,
  // so callers can keep it without copying and its order can't change under them.
  return tools;
}

}  // namespace nurlo
