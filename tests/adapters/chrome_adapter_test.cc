/*
 * Checks the adapter that drives Chromium-family browsers by generating AppleScript. An operation
 * and its arguments become one script; for page operations it carries JavaScript inside an
 * AppleScript string, so text may be escaped twice. The simulated desktop records the script and
 * can supply the runner's output and status, which the adapter turns into a sentence for the
 * caller. The helpers rebuild the expected scripts independently of the adapter. Bad arguments and
 * browsers that are not running must be caught before a script is sent.
 */
#include "adapters/chrome_adapter.h"

#include <gtest/gtest.h>

#include <memory>

#include "config/server_config.h"
#include "platform/simulated/simulated_desktop.h"
#include "testing/scoped_home.h"
#include "tools/tool_arguments.h"

namespace nurlo {
namespace {

using nlohmann::json;

// Chrome is the one running application, so the other browsers of the family can stand for ones
// that are not running.
constexpr const char* kScene = R"json({
  "applications": [{"pid": 701, "bundleId": "com.google.Chrome", "name": "Google Chrome",
                    "path": "/Applications/Google Chrome.app", "frontmost": true}]})json";

// Follows answers that pass on something from the browser. Answers that report a failure, or that
// nothing came back, do not end with it.
const std::string kNote =
    "\n\n(Google Chrome, in the background: focus, the frontmost app and the cursor were not touched.)";

class ChromeAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = activeConfig();
    // Policy affects what navigate accepts, so each test starts from the default configuration and
    // not from whatever was active before.
    setActiveConfig(ServerConfig{});
  }
  void TearDown() override { setActiveConfig(saved_); }

  std::string invoke(const std::string& operation, json arguments = json::object()) {
    // Entry 0 of the family is the one whose scripts address Google Chrome.
    return ChromeAdapter::family()[0].invoke(operation, ToolArguments(arguments)).text;
  }
  std::vector<std::string> scripts() const { return desktop->recordedScripts(); }

  testing::ScopedHome home;
  std::shared_ptr<SimulatedDesktop> desktop = SimulatedDesktop::fromSceneText(kScene).value();
  // Needs desktop to be initialised first, so the order of these members matters.
  ScopedPlatform scope{desktop};

 private:
  ServerConfig saved_;
};

// Backslashes, double quotes and line feeds: the page scripts hold no other
// character AppleScript escapes.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // A line feed is written as a backslash and the letter n. Adding a backslash in front of the
    // character itself, as for the other two, would leave a real line break in the literal.
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    // The input is walked once, so the backslashes added here are not escaped again: a\b becomes
    // a\\b.
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Gives each outcome a text form: a value goes through String, a missing one becomes the word
// undefined, and an exception comes back as text behind a marker. The runner can then report
// success even though the page's code threw, and the adapter has to look for the marker.
std::string wrapped(const std::string& expression) {
  return "(function(){try{var __r=" + expression +
         ";return (typeof __r===\"undefined\")?\"undefined\":String(__r)}catch(e){return \"QORVEL_JS_ERROR: \"+e}})()";
}

// The inner function makes a return statement legal in the source. The line feed before the
// closing brace keeps a trailing // comment in that source from swallowing the brace.
std::string functionBody(const std::string& source) { return wrapped("(function(){\n" + source + "\n})()"); }

// Used when the call names no tab. Without a window the script returns a marker instead of running
// into an AppleScript error.
const std::string kFront = "if (count of windows) = 0 then return \"QORVEL_NO_TAB\"\nset theTab to active tab of front window";
const std::string kInfo =
    "return (URL of theTab) & linefeed & (title of theTab) & linefeed & \"loading=\" & ((loading of theTab) as text)";

std::string inChrome(const std::string& prologue, const std::string& body) {
  return "tell application \"Google Chrome\"\n" + prologue + "\n" + body + "\nend tell";
}

// Expects the JavaScript already quoted for AppleScript, so that a case can also spell out the
// escaped text by hand instead of trusting the helper.
std::string pageScript(const std::string& prologue, const std::string& asLiteral) {
  return inChrome(prologue, "return (execute theTab javascript " + asLiteral + ")");
}

TEST_F(ChromeAdapterTest, EachOperationGeneratesItsScript) {
  // Shared start of the cases that work on "#q". A selector without a match ends the page code
  // with a marker before anything is touched.
  const std::string find = "var el=document.querySelector(\"#q\");if(!el)return \"QORVEL_MISS\";";
  struct Case {
    std::string operation;
    // Indexes are cut to whole numbers and raised to at least 1: tab 2.7 becomes 2, tab -3 becomes
    // 1 and window 0 becomes 1. A limit of 500000 is lowered to 200000, and without one it is
    // 20000. Scroll amounts change sign for dy but not for dx, so dx -5 and dy -2.5 become
    // scrollBy(-5.0,2.5).
    json arguments;
    // Compared as a whole, so a change to the generated text, even in its spacing, has to be made
    // here too.
    std::string script;
  };
  // Some cases settle which argument wins. An empty match counts as none, and a window alone does
  // not select a tab, so both lead to the front window. With newTab the tab number is ignored and
  // a window is made if there is none. For eval, the word return switches from an expression to a
  // function body, but only as a separate word: noreturn_here and returned leave it an expression.
  // An empty text for type is valid and clears the field, and the Enter events appear just when
  // submit is set.
  const std::vector<Case> cases = {
      {"tabs", json::object(),
       "tell application \"Google Chrome\"\nset theLines to \"\"\nset w to 0\nrepeat with theWindow in windows\n"
       "set w to w + 1\nset t to 0\nrepeat with aTab in tabs of theWindow\nset t to t + 1\n"
       "set theLines to theLines & (w as text) & \".\" & (t as text) & \"  \" & (title of aTab) & \"  --  \" & "
       "(URL of aTab) & linefeed\nend repeat\nend repeat\nreturn theLines\nend tell"},
      {"info", json::object(), inChrome(kFront, kInfo)},
      // The match is a literal: its quote, backslash and line feed are escaped.
      {"info", {{"match", "say \"hi\"\\ now\nplease"}},
       inChrome("set theTab to missing value\nrepeat with theWindow in windows\nrepeat with aTab in tabs of theWindow\n"
                "if (URL of aTab contains \"say \\\"hi\\\"\\\\ now\\nplease\") or (title of aTab contains "
                "\"say \\\"hi\\\"\\\\ now\\nplease\") then\nset theTab to aTab\nexit repeat\nend if\nend repeat\n"
                "if theTab is not missing value then exit repeat\nend repeat\n"
                "if theTab is missing value then return \"QORVEL_NO_TAB\"",
                kInfo)},
      {"info", {{"tab", 2.7}},
       inChrome("if (count of windows) < 1 then return \"QORVEL_NO_TAB\"\nif (count of tabs of window 1) < 2 then "
                "return \"QORVEL_NO_TAB\"\nset theTab to tab 2 of window 1",
                kInfo)},
      {"info", {{"tab", -3}, {"window", 0}},
       inChrome("if (count of windows) < 1 then return \"QORVEL_NO_TAB\"\nif (count of tabs of window 1) < 1 then "
                "return \"QORVEL_NO_TAB\"\nset theTab to tab 1 of window 1",
                kInfo)},
      {"info", {{"window", 2}, {"match", ""}}, inChrome(kFront, kInfo)},
      {"navigate", {{"url", "https://example.com/it's?q=%22x%22"}},
       inChrome(kFront, "set URL of theTab to \"https://example.com/it's?q=%22x%22\"\ndelay 0.6\n" + kInfo)},
      {"navigate", {{"url", "https://example.com/"}, {"newTab", true}, {"tab", 3}},
       "tell application \"Google Chrome\"\nif (count of windows) = 0 then make new window\n"
       "set theTab to make new tab at end of tabs of front window with properties {URL:\"https://example.com/\"}\n"
       "delay 0.6\nreturn (URL of theTab) & linefeed & (title of theTab)\nend tell"},
      {"text", json::object(),
       pageScript(kFront, quoted(functionBody("var b=document.body;return (b?b.innerText:\"\").slice(0,20000);")))},
      {"text", {{"limit", 500000}},
       pageScript(kFront, quoted(functionBody("var b=document.body;return (b?b.innerText:\"\").slice(0,200000);")))},
      {"eval", {{"js", "  document.title\n"}},
       pageScript(kFront,
                  "\"(function(){try{var __r=(document.title);return (typeof __r===\\\"undefined\\\")?\\\"undefined\\\":"
                  "String(__r)}catch(e){return \\\"QORVEL_JS_ERROR: \\\"+e}})()\"")},
      // The agent's code is not a JavaScript literal, so only AppleScript's
      // quoting applies: its backslash doubled, its quotes and line feeds escaped.
      {"eval", {{"js", "const s = \"a\\b\";\nreturn s"}},
       pageScript(kFront,
                  "\"(function(){try{var __r=(function(){\\nconst s = \\\"a\\\\b\\\";\\nreturn s\\n})();return (typeof "
                  "__r===\\\"undefined\\\")?\\\"undefined\\\":String(__r)}catch(e){return \\\"QORVEL_JS_ERROR: "
                  "\\\"+e}})()\"")},
      {"eval", {{"js", "noreturn_here + returned"}}, pageScript(kFront, quoted(wrapped("(noreturn_here + returned)")))},
      {"click", {{"selector", "a[href=\"/x\"]"}},
       pageScript(kFront,
                  quoted(functionBody(
                      "var el=document.querySelector(\"a[href=\\\"/x\\\"]\");if(!el)return \"QORVEL_MISS\";"
                      "el.scrollIntoView({block:\"center\",inline:\"nearest\"});el.click();"
                      "var label=(el.innerText||el.value||el.getAttribute(\"aria-label\")||\"\").trim().slice(0,80);"
                      "return \"QORVEL_HIT clicked \"+el.tagName.toLowerCase()+\" \"+JSON.stringify(label);")))},
      // Typed text is a JavaScript literal inside an AppleScript literal.
      {"type", {{"selector", "#q"}, {"text", "a\"<b>\n\\"}, {"submit", true}},
       pageScript(kFront,
                  quoted(functionBody(
                      find + "el.focus();var v=\"a\\\"\\x3Cb>\\n\\\\\";if(el.isContentEditable){el.textContent=v;}else{"
                      "var d=Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el),\"value\");"
                      "if(d&&d.set){d.set.call(el,v);}else{el.value=v;}}"
                      "el.dispatchEvent(new Event(\"input\",{bubbles:true}));"
                      "el.dispatchEvent(new Event(\"change\",{bubbles:true}));"
                      "var k={key:\"Enter\",code:\"Enter\",keyCode:13,which:13,bubbles:true};"
                      "[\"keydown\",\"keypress\",\"keyup\"].forEach(function(t){el.dispatchEvent(new KeyboardEvent(t,k));"
                      "});if(el.form){if(el.form.requestSubmit){el.form.requestSubmit();}else{el.form.submit();}}"
                      "return \"QORVEL_HIT field now reads \"+JSON.stringify((el.value||el.textContent||\"\").slice(0,"
                      "120))+\" and Enter was dispatched\";")))},
      {"type", {{"selector", "#q"}, {"text", ""}},
       pageScript(kFront,
                  quoted(functionBody(
                      find + "el.focus();var v=\"\";if(el.isContentEditable){el.textContent=v;}else{"
                      "var d=Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el),\"value\");"
                      "if(d&&d.set){d.set.call(el,v);}else{el.value=v;}}"
                      "el.dispatchEvent(new Event(\"input\",{bubbles:true}));"
                      "el.dispatchEvent(new Event(\"change\",{bubbles:true}));"
                      "return \"QORVEL_HIT field now reads \"+JSON.stringify((el.value||el.textContent||\"\").slice(0,"
                      "120));")))},
      // A positive dy scrolls up.
      {"scroll", {{"dy", 300}},
       pageScript(kFront, quoted(functionBody(
                              "window.scrollBy(0.0,-300.0);return \"QORVEL_HIT page is at \"+Math.round(window.scrollY)+"
                              "\"px of \"+Math.round(document.documentElement.scrollHeight-window.innerHeight)+"
                              "\"px scrollable\";")))},
      {"scroll", {{"dx", -5}, {"dy", -2.5}, {"selector", "#q"}},
       pageScript(kFront, quoted(functionBody(find +
                                              "el.scrollBy(-5.0,2.5);return \"QORVEL_HIT scrolled that element to \"+"
                                              "Math.round(el.scrollTop)+\"px of \"+Math.round(el.scrollHeight);")))},
      {"find", {{"selector", "li"}},
       pageScript(kFront,
                  quoted(functionBody(
                      "var all=document.querySelectorAll(\"li\");if(all.length===0)return \"QORVEL_MISS\";var lines=[];"
                      "for(var i=0;i<Math.min(all.length,10);i++){var el=all[i];"
                      "var label=(el.innerText||el.value||el.getAttribute(\"aria-label\")||\"\").trim()"
                      ".replace(/\\s+/g,\" \").slice(0,60);var r=el.getBoundingClientRect();"
                      "lines.push(i+\": <\"+el.tagName.toLowerCase()+\"> \"+JSON.stringify(label)+"
                      "((r.width===0||r.height===0)?\" (not visible)\":\"\"));}"
                      "return \"QORVEL_HIT \"+all.length+\" match(es):\\n\"+lines.join(\"\\n\");")))},
      {"reload", json::object(), inChrome(kFront, "tell theTab to reload\nreturn URL of theTab")},
      {"back", json::object(), inChrome(kFront, "tell theTab to go back\ndelay 0.4\nreturn URL of theTab")},
      {"forward", json::object(), inChrome(kFront, "tell theTab to go forward\ndelay 0.4\nreturn URL of theTab")},
      {"close_tab", json::object(), inChrome(kFront, "close theTab\nreturn \"closed\"")},
  };
  for (const Case& test : cases) {
    size_t before = scripts().size();
    // The answer is dropped on purpose; how output becomes an answer is checked in a test of its
    // own.
    invoke(test.operation, test.arguments);
    // Exactly one new script for each call. This has to hold before the next line, which would
    // otherwise look at an older script or at an empty list.
    ASSERT_EQ(scripts().size(), before + 1) << test.operation << " " << test.arguments.dump();
    EXPECT_EQ(scripts().back(), test.script) << test.operation << " " << test.arguments.dump();
  }
}

TEST_F(ChromeAdapterTest, MissingArgumentsAndUnknownOperationsRunNothing) {
  // Paired by position with the answers below, so both lists must keep the same length and order.
  // The number 5 as a selector counts as missing, and so does an address that does not parse. The
  // file address does parse and is turned down by policy instead.
  const std::vector<std::pair<std::string, json>> cases = {
      {"navigate", json::object()}, {"navigate", {{"url", "not a url"}}}, {"eval", {{"js", ""}}},
      {"click", {{"selector", 5}}}, {"type", json::object()},            {"type", {{"selector", "#q"}}},
      {"find", json::object()},     {"Open", json::object()},            {"navigate", {{"url", "file:///etc/hosts"}}}};
  const std::vector<std::string> answers = {
      R"(url is required, e.g. {"app":"chrome","operation":"navigate","url":"https://example.com"})",
      R"(url is required, e.g. {"app":"chrome","operation":"navigate","url":"https://example.com"})",
      "js is required. It is evaluated as an expression unless it contains a `return`, in which case it is run as a "
      "function body.",
      R"(selector is required, e.g. {"selector":"button[type=submit]"}. Use operation "find" first if you are not sure it matches.)",
      R"(selector is required, e.g. {"selector":"input[name=q]","text":"…"})",
      "text is required",
      "selector is required",
      "The chrome adapter supports: tabs, info, navigate, text, eval, click, type, scroll, find, reload, back, "
      "forward, close_tab. All of them work on a background window without taking focus or moving the cursor.",
      "Refused: Policy denied this action: "};
  for (size_t index = 0; index < cases.size(); ++index) {
    std::string answer = invoke(cases[index].first, cases[index].second);
    // Compares the beginning only, since the reason that follows a policy refusal is not spelled
    // out in the list.
    EXPECT_TRUE(answer.starts_with(answers[index])) << index << ": " << answer;
  }
  // Checked after the whole loop, so it covers all the cases: each was rejected before a script
  // was sent.
  EXPECT_TRUE(scripts().empty());
}

// The operation is the same click each time; only the runner's output and status vary.
TEST_F(ChromeAdapterTest, TheRunnersAnswerBecomesTheSentence) {
  struct Case {
    std::string output;
    int status;
    std::string answer;
  };
  // The hit marker is removed along with the white space around the text. A bare marker and empty
  // output say equally little and share one sentence, while the word undefined is a real result
  // and is passed on. After the error marker the text keeps its leading space, so the expected
  // sentence has two spaces there.
  const std::vector<Case> cases = {
      {"  QORVEL_HIT \t clicked button \"Go\"\n", 0, "clicked button \"Go\"" + kNote},
      {"QORVEL_HIT", 0, "Did click #go in Google Chrome. The browser returned nothing to show for it. Focus and the "
                        "cursor were not touched."},
      {"", 0, "Did click #go in Google Chrome. The browser returned nothing to show for it. Focus and the cursor were "
              "not touched."},
      {"QORVEL_MISS\n", 0, "Nothing on the page matched, so nothing was done. Use operation \"find\" to check the "
                           "selector against the live DOM, or \"text\" to see what the page says."},
      {"QORVEL_JS_ERROR: TypeError: x", 0, "The page threw while trying to click #go:  TypeError: x"},
      {"undefined", 0, "undefined" + kNote},
      {"QORVEL_NO_TAB\n", 0, "No matching tab in Google Chrome. Call operation \"tabs\" to see what is open; `match` is "
                             "a substring of a tab's URL or title, `tab`/`window` are 1-based indexes."},
      // The status decides before any sentinel is read.
      {"QORVEL_NO_TAB", 1, "Could not click #go in Google Chrome: QORVEL_NO_TAB"},
  };
  for (const Case& test : cases) {
    // A new desktop for each case keeps the canned response of one from answering the next.
    auto answering = SimulatedDesktop::fromSceneText(kScene).value();
    // Replaces the fixture's desktop for the rest of this round, so invoke reaches the one with
    // the canned response.
    ScopedPlatform inner(answering);
    answering->addScriptResponse("", {test.output, test.status});
    EXPECT_EQ(invoke("click", {{"selector", "#go"}}), test.answer) << test.output;
  }
}

TEST_F(ChromeAdapterTest, FailuresAreExplainedByTheFirstRuleThatApplies) {
  // This text also lists the operations that still work, so a caller can carry on without the
  // setting.
  const std::string js = "Google Chrome refuses JavaScript from AppleScript until it is switched on: in Google Chrome, "
                         "View > Developer > Allow JavaScript from Apple Events. Operations that need no JavaScript "
                         "(tabs, info, navigate, reload, back, forward, close_tab) work without it.";
  const std::string automation = "macOS has not allowed this server to control Google Chrome. Approve it in System "
                                 "Settings > Privacy & Security > Automation, under the app that runs nurlo, then try "
                                 "again.";
  const std::string stopped = "Google Chrome stopped running while trying to go back.";
  // The order of the rules shows in the first entry: it contains -1743, which alone means missing
  // permission, but the JavaScript wording is tested earlier and wins. The entry with -1744 has
  // neither the known code nor the full phrase and falls through to the general sentence. For a
  // stopped browser, the curly and the straight apostrophe both count, and so do capital letters.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Executing JavaScript through AppleScript is turned off. (-1743)", js},
      {"error (-30720)", js},
      {"Not authorized to send Apple events to Google Chrome.", automation},
      {"execution error: (-1743)", automation},
      {"not authorized (-1744)", "Could not go back in Google Chrome: not authorized (-1744)"},
      {"Application isn’t running. (-600)", stopped},
      {"Google Chrome ISN'T RUNNING", stopped},
      {"Can’t get window 1.", "Could not go back in Google Chrome: Can’t get window 1."},
  };
  // explainFailure works on plain text, with the browser's name and the attempted action passed
  // in, so no script has to run here.
  for (const auto& [output, sentence] : cases)
    EXPECT_EQ(ChromeAdapter::explainFailure(output, "Google Chrome", "go back"), sentence) << output;
}

TEST_F(ChromeAdapterTest, JavaScriptLiteralsCannotCloseTheirStringOrTheScriptTag) {
  // The less-than sign is written as \x3C, so a closing script tag cannot appear in the result.
  // U+2028 and U+2029 are escaped because JavaScript treats them as line terminators, while the
  // accented letter needs no escape and stays as it is. The literal is quoted once more when it
  // goes into an AppleScript string, which doubles these backslashes.
  EXPECT_EQ(ChromeAdapter::javaScriptLiteral("a\\b\"c\nd\re\tf</script>\u2028\u2029é"),
            "\"a\\\\b\\\"c\\nd\\re\\tf\\x3C/script>\\u2028\\u2029é\"");
}

TEST_F(ChromeAdapterTest, ABrowserThatIsNotRunningIsNeverScripted) {
  // Entry 1 is Brave, which the scene does not list. Sending a script would start the browser as a
  // side effect, so the adapter has to look at the running applications first.
  EXPECT_EQ(ChromeAdapter::family()[1].invoke("tabs", ToolArguments(json::object())),
            ToolText::failed("Brave Browser is not running, and this adapter will not launch it (a `tell application` "
                             "would). Start it with the App tool first."));
  // The operation is unknown as well, yet the answer is about the browser: whether it runs is
  // decided before the operation is looked at.
  EXPECT_EQ(ChromeAdapter::family()[3].invoke("nonsense", ToolArguments(std::nullopt)),
            ToolText::failed("Chromium is not running, and this adapter will not launch it (a `tell application` "
                             "would). Start it with the App tool first."));
  // Neither call left a script behind, so the refusal comes before the runner and is not its error
  // passed on.
  EXPECT_TRUE(scripts().empty());
}

}  // namespace
}  // namespace nurlo
