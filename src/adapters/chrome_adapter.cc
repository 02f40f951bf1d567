/*
 * Builds AppleScript programs, some with JavaScript inside, and turns their output into sentences
 * for an agent. invoke picks the operation and checks its arguments; script() puts the choice of
 * tab in front of the operation's own lines, and runJavaScript() adds page code that has been
 * wrapped and quoted. Every program ends in run(), which tells results apart first by exit status
 * and then by the QORVEL_ words the scripts return. An adapter holds three strings and no changing
 * state, so what passes from step to step is text.
 */
#include "adapters/chrome_adapter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

#include "adapters/adapter_registry.h"
#include "platform/platform.h"
#include "support/ascii_text.h"
#include "support/number_text.h"
#include "support/unicode_text.h"
#include "system/apple_script_literal.h"
#include "system/url_address.h"
#include "tools/tool_arguments.h"

namespace nurlo {

namespace {

constexpr double kScriptTimeout = 20;
constexpr int64_t kDefaultTextLimit = 20'000;
constexpr int64_t kSmallestTextLimit = 200;
constexpr int64_t kLargestTextLimit = 200'000;
// AppleScript's largest integer; any index past it is past every tab anyway.
constexpr double kLargestIndex = 536'870'911;

// The generated scripts spell these words out again inside their own string literals, so a change
// here must be made there as well, or run() will take a sentinel for an ordinary answer.
constexpr std::string_view kNoTab = "QORVEL_NO_TAB";
constexpr std::string_view kMiss = "QORVEL_MISS";
constexpr std::string_view kHit = "QORVEL_HIT";
constexpr std::string_view kJavaScriptError = "QORVEL_JS_ERROR";

// Needs theTab to be set already, which script() sees to through tabPrologue. The answer is three
// lines: address, title, and "loading=true" or "loading=false".
constexpr const char* kTabInfo =
    "return (URL of theTab) & linefeed & (title of theTab) & linefeed & \"loading=\" & ((loading of theTab) as text)";

// The script text around a call adds no quotes of its own, so the literal has to bring them. Text
// from the client enters a program through here, never by plain concatenation.
std::string lit(std::string_view text) { return appleScriptLiteral(text); }

// A 1-based index from a client's number: the fraction dropped, at least 1.
int64_t indexFrom(double number) {
  // 2.9 becomes 2, 0 and -3 become 1, and 1e12 becomes 536870911. Clamping comes before the cast
  // because converting a double too large for int64_t is undefined.
  return static_cast<int64_t>(std::clamp(std::trunc(number), 1.0, kLargestIndex));
}

// The AppleScript that leaves the chosen tab in theTab, or returns the no-tab
// sentinel: a match on address or title first, then tab (and window)
// indexes, then the front window's active tab.
std::string tabPrologue(const ToolArguments& arguments) {
  // The first hit in window and tab order wins, and an empty match counts as none given. Each exit
  // repeat leaves just one loop, so a second one after the inner loop is needed to stop the walk
  // over windows; without it a later window could replace the tab already found.
  auto match = arguments.text("match");
  if (match && !match->empty()) {
    const std::string needle = lit(*match);
    return "set theTab to missing value\n"
           "repeat with theWindow in windows\n"
           "repeat with aTab in tabs of theWindow\n"
           "if (URL of aTab contains " + needle + ") or (title of aTab contains " + needle + ") then\n"
           "set theTab to aTab\n"
           "exit repeat\n"
           "end if\n"
           "end repeat\n"
           "if theTab is not missing value then exit repeat\n"
           "end repeat\n"
           "if theTab is missing value then return \"QORVEL_NO_TAB\"";
  }
  // The window is read only when a tab is given, so a window alone still means the front window's
  // active tab, and tab 3 alone means tab 3 of window 1. The counts are tested before the tab is
  // touched, so an index past the end returns the sentinel instead of raising an AppleScript
  // error.
  if (auto tab = arguments.number("tab")) {
    auto window = arguments.number("window");
    const std::string w = std::to_string(window ? indexFrom(*window) : 1);
    const std::string t = std::to_string(indexFrom(*tab));
    return "if (count of windows) < " + w + " then return \"QORVEL_NO_TAB\"\n"
           "if (count of tabs of window " + w + ") < " + t + " then return \"QORVEL_NO_TAB\"\n"
           "set theTab to tab " + t + " of window " + w;
  }
  return "if (count of windows) = 0 then return \"QORVEL_NO_TAB\"\n"
         "set theTab to active tab of front window";
}

// Negative zero compares equal to zero and is replaced by plain 0.0. It does arise:
// scrollJavaScript negates dy, and a dy of 0 becomes -0.0.
std::string decimal(double value) { return NumberText::decimal(value == 0 ? 0.0 : value); }

// Looks for "return" standing as a word of its own: "return x" counts, "returned" and "my_return"
// do not. This is a text search and no parser, so the word inside a string or comment counts too.
bool containsWordReturn(std::string_view source) {
  auto isWordCharacter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (size_t at = source.find("return"); at != std::string_view::npos; at = source.find("return", at + 1)) {
    bool startsWord = at == 0 || !isWordCharacter(source[at - 1]);
    bool endsWord = at + 6 == source.size() || !isWordCharacter(source[at + 6]);
    if (startsWord && endsWord) return true;
  }
  return false;
}

// A limit of 50 is raised to 200 and one of 1,000,000 lowered to 200,000. A page without a body
// yields the empty string, which run() answers with its sentence for an empty result.
std::string textJavaScript(const ToolArguments& arguments) {
  int64_t limit = kDefaultTextLimit;
  if (auto number = arguments.number("limit")) {
    limit = static_cast<int64_t>(std::clamp(std::trunc(*number), double(kSmallestTextLimit), double(kLargestTextLimit)));
  }
  return "var b=document.body;return (b?b.innerText:\"\").slice(0," + std::to_string(limit) + ");";
}

// Opens a function body: it leaves the first match in el for the code appended to it, or returns
// early. Its return is also what makes wrapJavaScript choose the function form. A selector the
// browser cannot parse throws, and comes back as the error sentinel.
std::string findElement(const std::string& selector) {
  return "var el=document.querySelector(" + ChromeAdapter::javaScriptLiteral(selector) +
         ");if(!el)return \"QORVEL_MISS\";";
}

// The label is read after the click, so it shows the element as the click left it. The first
// non-empty one of visible text, value and aria-label is used, cut to 80 characters.
std::string clickJavaScript(const std::string& selector) {
  return findElement(selector) +
         "el.scrollIntoView({block:\"center\",inline:\"nearest\"});el.click();"
         "var label=(el.innerText||el.value||el.getAttribute(\"aria-label\")||\"\").trim().slice(0,80);"
         "return \"QORVEL_HIT clicked \"+el.tagName.toLowerCase()+\" \"+JSON.stringify(label);";
}

// The value goes in through the setter on the element's prototype, because frameworks such as
// React put their own value property on the element and would miss the change. Setting a value
// from script fires no events, so input and change are dispatched by hand. Editable elements that
// are not fields get textContent instead.
std::string typeJavaScript(const std::string& selector, const std::string& text, bool submit) {
  std::string source =
      findElement(selector) + "el.focus();var v=" + ChromeAdapter::javaScriptLiteral(text) +
      ";if(el.isContentEditable){el.textContent=v;}else{"
      "var d=Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el),\"value\");"
      "if(d&&d.set){d.set.call(el,v);}else{el.value=v;}}"
      "el.dispatchEvent(new Event(\"input\",{bubbles:true}));"
      "el.dispatchEvent(new Event(\"change\",{bubbles:true}));";
  // Key events made by script do not set off the browser's own submission, so the form is
  // submitted explicitly. requestSubmit runs validation and the submit event; form.submit(), the
  // fallback, skips both.
  if (submit) {
    source +=
        "var k={key:\"Enter\",code:\"Enter\",keyCode:13,which:13,bubbles:true};"
        "[\"keydown\",\"keypress\",\"keyup\"].forEach(function(t){el.dispatchEvent(new KeyboardEvent(t,k));});"
        "if(el.form){if(el.form.requestSubmit){el.form.requestSubmit();}else{el.form.submit();}}";
  }
  // This statement is left open on purpose: the next line ends it, with or without the words about
  // Enter.
  source += "return \"QORVEL_HIT field now reads \"+JSON.stringify((el.value||el.textContent||\"\").slice(0,120))";
  source += submit ? "+\" and Enter was dispatched\";" : ";";
  return source;
}

// scrollBy counts downwards, so dy is negated and a positive dy scrolls up: dx 0 and dy 300 give
// scrollBy(0,-300). An empty selector scrolls the page, like an absent one.
std::string scrollJavaScript(double dx, double dy, const std::optional<std::string>& selector) {
  const std::string by = decimal(dx) + "," + decimal(-dy);
  if (selector && !selector->empty()) {
    return findElement(*selector) + "el.scrollBy(" + by +
           ");return \"QORVEL_HIT scrolled that element to \"+Math.round(el.scrollTop)+\"px of \"+"
           "Math.round(el.scrollHeight);";
  }
  // The second figure is the furthest scroll position, not the page height: a 3000 px document in
  // an 800 px window reports 2200.
  return "window.scrollBy(" + by +
         ");return \"QORVEL_HIT page is at \"+Math.round(window.scrollY)+\"px of \"+"
         "Math.round(document.documentElement.scrollHeight-window.innerHeight)+\"px scrollable\";";
}

std::string findJavaScript(const std::string& selector) {
  return "var all=document.querySelectorAll(" + ChromeAdapter::javaScriptLiteral(selector) +
         ");if(all.length===0)return \"QORVEL_MISS\";var lines=[];"
         "for(var i=0;i<Math.min(all.length,10);i++){var el=all[i];"
         "var label=(el.innerText||el.value||el.getAttribute(\"aria-label\")||\"\").trim().replace(/\\s+/g,\" \")"
         ".slice(0,60);var r=el.getBoundingClientRect();"
         "lines.push(i+\": <\"+el.tagName.toLowerCase()+\"> \"+JSON.stringify(label)+"
         "((r.width===0||r.height===0)?\" (not visible)\":\"\"));}"
         "return \"QORVEL_HIT \"+all.length+\" match(es):\\n\"+lines.join(\"\\n\");";
}

// Makes an absent argument and an empty one the same, so callers need a single empty() test.
std::string nonEmpty(const std::optional<std::string>& text) { return text.value_or(""); }

}  // namespace

// The name is what scripts address with tell application; the bundle identifier is what
// isRunning() compares. Both must belong to the same browser, or the check would vouch for a
// different one.
const std::array<ChromeAdapter, 4>& ChromeAdapter::family() {
  static const std::array<ChromeAdapter, 4> browsers = {
      ChromeAdapter("chrome", "Google Chrome", "com.google.Chrome"),
      ChromeAdapter("brave", "Brave Browser", "com.brave.Browser"),
      ChromeAdapter("edge", "Microsoft Edge", "com.microsoft.edgemac"),
      ChromeAdapter("chromium", "Chromium", "org.chromium.Chromium"),
  };
  return browsers;
}

// Serves the sentence about unknown operations; the dispatch in invoke() does not read it. A new
// operation needs an entry here and a branch there.
const std::array<std::string_view, 13>& ChromeAdapter::operations() {
  static constexpr std::array<std::string_view, 13> names = {"tabs",   "info",   "navigate", "text", "eval",
                                                              "click",  "type",   "scroll",   "find", "reload",
                                                              "back",   "forward", "close_tab"};
  return names;
}

ToolText ChromeAdapter::invoke(const std::string& operation, const ToolArguments& arguments) const {
  // Comes before every operation because each script opens with tell application, which would
  // start the browser.
  if (!isRunning()) {
    return ToolText::failed(applicationName_ +
           " is not running, and this adapter will not launch it (a `tell application` would). Start it with the App "
           "tool first.");
  }
  if (operation == "tabs") return run(tabListScript(), "list " + applicationName_ + " tabs");
  if (operation == "info") return run(script(kTabInfo, arguments), "read the tab");
  if (operation == "navigate") return navigate(arguments);
  if (operation == "text") return runJavaScript(textJavaScript(arguments), arguments, "read the page text");
  if (operation == "eval") {
    std::string js = nonEmpty(arguments.text("js"));
    if (js.empty()) {
      return ToolText::failed("js is required. It is evaluated as an expression unless it contains a `return`, in which case it is "
             "run as a function body.");
    }
    return runJavaScript(js, arguments, "evaluate JavaScript");
  }
  if (operation == "click") {
    std::string selector = nonEmpty(arguments.text("selector"));
    if (selector.empty()) {
      return ToolText::failed("selector is required, e.g. {\"selector\":\"button[type=submit]\"}. Use operation \"find\" first if you "
             "are not sure it matches.");
    }
    return runJavaScript(clickJavaScript(selector), arguments, "click " + selector);
  }
  if (operation == "type") {
    std::string selector = nonEmpty(arguments.text("selector"));
    if (selector.empty()) return ToolText::failed("selector is required, e.g. {\"selector\":\"input[name=q]\",\"text\":\"…\"}");
    auto text = arguments.text("text");
    // Only an absent text is refused. An empty one is passed on and clears the field.
    if (!text) return ToolText::failed("text is required");
    return runJavaScript(typeJavaScript(selector, *text, arguments.boolean("submit", false)), arguments,
                         "type into " + selector);
  }
  if (operation == "scroll") {
    return runJavaScript(scrollJavaScript(arguments.number("dx").value_or(0), arguments.number("dy").value_or(0),
                                          arguments.text("selector")),
                         arguments, "scroll the page");
  }
  if (operation == "find") {
    std::string selector = nonEmpty(arguments.text("selector"));
    if (selector.empty()) return ToolText::failed("selector is required");
    return runJavaScript(findJavaScript(selector), arguments, "find " + selector);
  }
  if (operation == "reload") {
    return run(script("tell theTab to reload\nreturn URL of theTab", arguments), "reload the tab");
  }
  if (operation == "back") {
    // The pause gives the browser time to move before the address is read; without it the reply
    // would more likely name the page being left.
    return run(script("tell theTab to go back\ndelay 0.4\nreturn URL of theTab", arguments), "go back");
  }
  if (operation == "forward") {
    return run(script("tell theTab to go forward\ndelay 0.4\nreturn URL of theTab", arguments), "go forward");
  }
  if (operation == "close_tab") return run(script("close theTab\nreturn \"closed\"", arguments), "close the tab");

  // Reached only when no branch above matched, since each of them returns.
  std::string names;
  for (std::string_view name : operations()) names += (names.empty() ? "" : ", ") + std::string(name);
  return ToolText::failed("The " + id_ + " adapter supports: " + names +
         ". All of them work on a background window without taking focus or moving the cursor.");
}

// A missing url and one that does not parse get the same answer. The refusal check runs before any
// script is built, for new tabs and existing ones alike. With newTab set, the match, tab and
// window arguments are not looked at.
ToolText ChromeAdapter::navigate(const ToolArguments& arguments) const {
  auto text = arguments.text("url");
  auto address = text ? UrlAddress::parse(*text) : std::nullopt;
  if (!address) return ToolText::failed("url is required, e.g. {\"app\":\"" + id_ + "\",\"operation\":\"navigate\",\"url\":\"https://example.com\"}");
  if (auto refusal = AdapterRegistry::refuseUnsafeOpen(*address)) return ToolText::refused(*refusal);
  if (arguments.boolean("newTab", false)) return run(newTabScript(address->text), "open a new tab");
  return run(script("set URL of theTab to " + lit(address->text) + "\ndelay 0.6\n" + kTabInfo, arguments),
             "navigate the tab");
}

bool ChromeAdapter::isRunning() const {
  for (const RunningApplication& app : platform().workspace().runningApplications()) {
    // An application can still be listed after it has ended, so terminated entries do not count as
    // running.
    if (!app.terminated && app.bundleIdentifier == bundleIdentifier_) return true;
  }
  return false;
}

// The order matters: the prologue sets theTab, which the body uses, and its early return keeps the
// body from running when no tab was found.
std::string ChromeAdapter::script(const std::string& body, const ToolArguments& arguments) const {
  return "tell application " + lit(applicationName_) + "\n" + tabPrologue(arguments) + "\n" + body + "\nend tell";
}

ToolText ChromeAdapter::runJavaScript(const std::string& source, const ToolArguments& arguments,
                                         const std::string& doing) const {
  // The source is quoted twice for two readers. A selector or text is already a JavaScript literal
  // inside it, and the whole wrapped program then becomes one AppleScript literal.
  return run(script("return (execute theTab javascript " + lit(wrapJavaScript(source)) + ")", arguments), doing);
}

// Uses no tabPrologue, since there is no tab to choose. A window is made first when none is open,
// because "front window" would otherwise fail.
std::string ChromeAdapter::newTabScript(const std::string& url) const {
  return "tell application " + lit(applicationName_) +
         "\n"
         "if (count of windows) = 0 then make new window\n"
         "set theTab to make new tab at end of tabs of front window with properties {URL:" +
         lit(url) +
         "}\n"
         "delay 0.6\n"
         "return (URL of theTab) & linefeed & (title of theTab)\n"
         "end tell";
}

// Each line reads like "2.3  Title  --  address", for tab 3 of window 2. Both numbers start at 1,
// so they can be passed back as window and tab.
std::string ChromeAdapter::tabListScript() const {
  return "tell application " + lit(applicationName_) +
         "\n"
         "set theLines to \"\"\n"
         "set w to 0\n"
         "repeat with theWindow in windows\n"
         "set w to w + 1\n"
         "set t to 0\n"
         "repeat with aTab in tabs of theWindow\n"
         "set t to t + 1\n"
         "set theLines to theLines & (w as text) & \".\" & (t as text) & \"  \" & (title of aTab) & \"  --  \" & "
         "(URL of aTab) & linefeed\n"
         "end repeat\n"
         "end repeat\n"
         "return theLines\n"
         "end tell";
}

ToolText ChromeAdapter::run(const std::string& program, const std::string& doing) const {
  ScriptOutcome outcome = platform().scripts().runAppleScript(program, kScriptTimeout);
  const std::string output = UnicodeText::trimmed(outcome.output);
  // Status is looked at before the sentinels, because after a failure the output holds the error
  // text. Trimming comes earlier still, since the no-tab word is compared as a whole and a
  // trailing newline would hide it.
  if (outcome.status != 0) return ToolText::failed(explainFailure(output, applicationName_, doing));
  if (output == kNoTab) {
    return ToolText::failed("No matching tab in " + applicationName_ +
           ". Call operation \"tabs\" to see what is open; `match` is a substring of a tab's URL or title, "
           "`tab`/`window` are 1-based indexes.");
  }
  if (output.starts_with(kJavaScriptError)) {
    // The extra 1 steps over the colon that wrapJavaScript writes after the sentinel.
    return ToolText::failed("The page threw while trying to " + doing + ": " + output.substr(kJavaScriptError.size() + 1));
  }
  if (output.starts_with(kMiss)) {
    return ToolText::failed("Nothing on the page matched, so nothing was done. Use operation \"find\" to check the selector against "
           "the live DOM, or \"text\" to see what the page says.");
  }
  std::string answer = output;
  // Click, type, scroll and find mark success with this word, which is dropped: "QORVEL_HIT
  // clicked button" becomes "clicked button". Other operations return bare text, which passes
  // through as it is.
  if (output.starts_with(kHit)) {
    answer = AsciiText::trimmed(std::string_view(output).substr(kHit.size()), AsciiText::kSpacesAndTabs);
  }
  if (answer.empty()) {
    return "Did " + doing + " in " + applicationName_ +
           ". The browser returned nothing to show for it. Focus and the cursor were not touched.";
  }
  return answer + "\n\n(" + applicationName_ + ", in the background: focus, the frontmost app and the cursor were not touched.)";
}

// Goes from causes the user can put right to a general sentence that quotes the output. Each known
// cause is matched by its wording or its error number, so the number still serves when the wording
// differs. The lowered copy is for matching only.
std::string ChromeAdapter::explainFailure(const std::string& output, const std::string& application,
                                          const std::string& doing) {
  if (output.find("JavaScript through AppleScript") != std::string::npos || output.find("-30720") != std::string::npos) {
    return application + " refuses JavaScript from AppleScript until it is switched on: in " + application +
           ", View > Developer > Allow JavaScript from Apple Events. Operations that need no JavaScript (tabs, info, "
           "navigate, reload, back, forward, close_tab) work without it.";
  }
  if (output.find("Not authorized") != std::string::npos || output.find("-1743") != std::string::npos) {
    return "macOS has not allowed this server to control " + application +
           ". Approve it in System Settings > Privacy & Security > Automation, under the app that runs nurlo, then "
           "try again.";
  }
  std::string lower = output;
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (output.find("-600") != std::string::npos || lower.find("isn't running") != std::string::npos) {
    return application + " stopped running while trying to " + doing + ".";
  }
  return "Could not " + doing + " in " + application + ": " + output;
}

std::string ChromeAdapter::javaScriptLiteral(std::string_view text) {
  std::string literal = "\"";
  for (size_t index = 0; index < text.size(); ++index) {
    char c = text[index];
    std::string_view rest = text.substr(index);
    // U+2028 and U+2029 end a line in older JavaScript, which would break the literal. Each is
    // three bytes in UTF-8, so the index moves on by 2 here and by 1 in the loop.
    if (rest.starts_with("\u2028")) {
      literal += "\\u2028";
      index += 2;
      continue;
    }
    if (rest.starts_with("\u2029")) {
      literal += "\\u2029";
      index += 2;
      continue;
    }
    switch (c) {
      case '\\': literal += "\\\\"; break;
      case '"': literal += "\\\""; break;
      case '\n': literal += "\\n"; break;
      case '\r': literal += "\\r"; break;
      case '\t': literal += "\\t"; break;
      // Keeps "</script>" from appearing in the output. \x takes exactly two hex digits, so a
      // following letter is not drawn in: "<b" becomes "\x3Cb".
      case '<': literal += "\\x3C"; break;
      default: literal += c;
    }
  }
  literal += '"';
  return literal;
}

std::string ChromeAdapter::wrapJavaScript(std::string_view source) {
  const std::string trimmed = UnicodeText::trimmed(source);
  // "document.title" becomes "(document.title)", while "var a=1;return a" becomes the body of a
  // function called at once. The newlines around that body keep a closing // comment from
  // swallowing the bracket after it.
  const std::string expression =
      containsWordReturn(trimmed) ? "(function(){\n" + trimmed + "\n})()" : "(" + trimmed + ")";
  // String() turns each value into text, so null arrives as "null" and a plain object as "[object
  // Object]". The catch covers errors thrown while the code runs.
  return "(function(){try{var __r=" + expression +
         ";return (typeof __r===\"undefined\")?\"undefined\":String(__r)}catch(e){return \"QORVEL_JS_ERROR: \"+e}})()";
}

}  // namespace nurlo
