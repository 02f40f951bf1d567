// The recorder: values as step text, steps with their redactions and
// selectors, the automatic capture's idle gap on virtual time, and explicit
// recordings.
#include "workflow/workflow_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "accessibility/element_registry.h"
#include "audit/audit_redactor.h"
#include "platform/desktop_fixture.h"
#include "session/session_manager.h"
#include "testing/manual_clock.h"
#include "support/file_io.h"
#include "support/utf8_text.h"
#include "testing/temp_dir.h"
#include "workflow/workflow_step_description.h"
#include "workflow/workflow_store.h"

namespace nurlo {
namespace {

using Json = mcp::Value;
using namespace std::chrono_literals;

TEST(WorkflowRecorderValues, EncodeWritesEachKindAsText) {
  struct {
    Json value;
    std::string text;
  } cases[] = {
      {true, "true"},
      {false, "false"},
      {42, "42"},
      {-7, "-7"},
      {2.0, "2.0"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {1e300, "1e+300"},
      {std::nan(""), "NaN"},
      {"h\xC3\xA9llo", "h\xC3\xA9llo"},
      {nullptr, ""},
      {Json::parse(R"({"b": [1, 2.5], "a": "x/y"})"), R"({"a":"x\/y","b":[1,2.5]})"},
      {Json::array(), "[]"},
      {Json::binary({1, 2}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WorkflowRecorder::encode(c.value), c.text) << c.value.dump();
}

TEST(WorkflowRecorderValues, DecodeReadsTheTextBack) {
  struct {
    std::string text;
    Json value;
  } cases[] = {
      {"true", true},
      {"false", false},
      {"True", "True"},
      {"2", 2.0},
      {"2.0", 2.0},
      {"-3.25", -3.25},
      {"+4", 4.0},
      {"1e+300", 1e300},
      {"", nullptr},
      {"[abc", "[abc"},
      {"[1, 2]", Json::array({1, 2})},
      {R"({"a":"x\/y"})", Json{{"a", "x/y"}}},
      {"{", "{"},
      {" 5", " 5"},
      {"5 ", "5 "},
      {"+-5", "+-5"},
      {"12px", "12px"},
      {"Safari", "Safari"},
      // Texts that only a lenient number reader takes for numbers that are not finite.
      {"NaN", "NaN"},
      {"inf", "inf"},
      {"-Infinity", "-Infinity"},
      {"+nan", "+nan"},
  };
  for (const auto& c : cases) {
    Json decoded = WorkflowRecorder::decode(c.text);
    EXPECT_EQ(decoded, c.value) << "'" << c.text << "'";
    EXPECT_EQ(decoded.type(), c.value.type()) << "'" << c.text << "'";
  }
  // Every finite number survives the round trip.
  for (double number : {2.0, -0.5, 1.0 / 3, 6.02214076e23, 5e-324}) {
    EXPECT_EQ(WorkflowRecorder::decode(WorkflowRecorder::encode(number)).get<double>(), number);
  }
}

class WorkflowRecorderTest : public ::testing::Test {
 protected:
  WorkflowRecorderTest() : store(folder.path()), recorder(store, registry, clock, [this] { return settings; }) {}

  std::optional<std::string> record(const std::string& tool, std::optional<Json> arguments = Json::object(),
                                    bool replaying = false) {
    return recorder.record(tool, arguments, "ok", ToolCallContext{std::nullopt, replaying, {}});
  }

  std::vector<WorkflowDocument> pending() {
    store.waitForPendingWrites();
    return store.allPending();
  }

  std::optional<WorkflowDocument> pendingCapture(const std::string& id) {
    for (WorkflowDocument& capture : pending())
      if (capture.id == id) return std::move(capture);
    return std::nullopt;
  }

  static std::vector<std::string> tools(const WorkflowDocument& document) {
    std::vector<std::string> names;
    for (const auto& step : document.steps) names.push_back(step.tool);
    return names;
  }

  testing::DesktopFixture fixture{"elements.json"};
  testing::TempDir folder;
  WorkflowStore store;
  ElementRegistry registry;
  testing::ManualClock clock;
  WorkflowRecorder::Settings settings;
  WorkflowRecorder recorder;
};

TEST_F(WorkflowRecorderTest, StepsHideContentAndSecretsAndKeepWhatAReplayNeeds) {
  WorkflowStep step = recorder.step("Type", Json{{"text", "h\xC3\xA9llo"},
                                                  {"value", 42},
                                                  {"command", "ls -l"},
                                                  {"content", nullptr},
                                                  {"api_key", "sk-123"},
                                                  {"refreshToken", "abc"},
                                                  {"PASSWORD", "hunter2"},
                                                  {"session_cookie", "c"},
                                                  {"url", "https://example.com/a"},
                                                  {"path", "/tmp/x"},
                                                  {"name", "Notes"},
                                                  {"query", "weather"},
                                                  {"key", "cmd+s"},
                                                  {"count", 3},
                                                  {"elementId", 12}});
  const std::map<std::string, std::string> expected = {
      {"text", "[redacted 5]"},        {"value", "[redacted 0]"},    {"command", "[redacted 5]"},
      {"content", "[redacted 0]"},     {"api_key", "[redacted 6]"},  {"refreshToken", "[redacted 3]"},
      {"PASSWORD", "[redacted 7]"},    {"session_cookie", "[redacted 1]"}, {"url", "https://example.com/a"},
      {"path", "/tmp/x"},              {"name", "Notes"},            {"query", "weather"},
      {"key", "cmd+s"},                {"count", "3"},               {"elementId", "12"}};
  EXPECT_EQ(step.arguments, expected);
  EXPECT_EQ(step.timeout, 10);
  EXPECT_FALSE(step.coordinateDependent);
  EXPECT_FALSE(step.selector);  // 12 was never handed out

  for (const char* tool : {"Click", "Move", "Drag", "Scroll"}) EXPECT_TRUE(recorder.step(tool, {}).coordinateDependent);
  for (const char* tool : {"click", "Type", "press_element"}) EXPECT_FALSE(recorder.step(tool, {}).coordinateDependent);
}

// A step keeps no secret the audit line of the same call hides, nor a
// command by another name: not in the pending capture, the recording, the
// capture's name or the step's sentences. Each call opens a capture of its
// own, so that it names one.
TEST_F(WorkflowRecorderTest, NoSecretTheAuditHidesReachesAStepOrWhatIsNamedAfterIt) {
  struct Case {
    const char* tool;
    const char* name;
    Json value;
    std::vector<std::string> secrets;
    bool audited = true;  // the audit line hides it too
    bool secure = false;  // a call into a secure text field
  };
  const Case cases[] = {
      {"navigate", "url", "https://kz2user:Kz2NAVPASS@example.com/", {"kz2user", "Kz2NAVPASS"}},
      {"fetch_url", "url", "http://kq4user:Kq4PASSWORD@127.0.0.1:8080/p?token=Kq4TOKEN",
       {"kq4user", "Kq4PASSWORD", "Kq4TOKEN"}},
      {"fetch_url", "url", "https://example.com/p?a=1&ACCESS_TOKEN=Kq5UPPER", {"Kq5UPPER"}},
      {"navigate", "url", "https://example.com/p?%74oken=Kq6ENCODED&x=%41", {"Kq6ENCODED"}},
      {"navigate", "url", "https://example.com/cb#state=1&access_token=Kq7FRAGMENT", {"Kq7FRAGMENT"}},
      {"navigate", "url", "http://[::1]:8080/?api_key=Kq8IPV6", {"Kq8IPV6"}},
      {"navigate", "url", "http://Kq9ONLYUSER@[::1]/", {"Kq9ONLYUSER"}},
      {"navigate", "URL", "  HTTPS:\\\\u:Kq10PASS@example.com", {"Kq10PASS"}},
      {"navigate", "url", "u:Kq11BARE@example.com/x", {"Kq11BARE"}},
      {"navigate", "url", "https://example.com/app;jsession=1;sessionid=Kq12PATH/x", {"Kq12PATH"}},
      {"adapter_invoke", "url", "https://u:Kq13ADAPTER@example.com/", {"Kq13ADAPTER"}},
      {"adapter_invoke", "js", "document.cookie = 'Kq14JS'", {"Kq14JS"}, false},
      {"shortcuts_run", "input", "Kq15INPUT", {"Kq15INPUT"}},
      {"notify", "stdin", "Kq16STDIN", {"Kq16STDIN"}},
      {"notify", "body", "Kq17BODY", {"Kq17BODY"}},
      {"Type", "Text", "Kq18TEXT", {"Kq18TEXT"}},
      {"Shell", "command", "echo Kq19COMMAND", {"Kq19COMMAND"}},
      {"files_write", "content", "Kq20CONTENT", {"Kq20CONTENT"}},
      {"set_value", "value", "Kq21VALUE", {"Kq21VALUE"}},
      {"notify", "db_password", "Kq22PASS", {"Kq22PASS"}},
      {"notify", "X-Auth", "Kq23AUTH", {"Kq23AUTH"}},
      {"notify", "extra", Json{{"headers", {{"Authorization", "Bearer Kq24NESTED"}}}}, {"Kq24NESTED"}},
      {"notify", "links", Json::array({Json{{"url", "https://u:Kq25LISTED@example.com/"}}}), {"Kq25LISTED"}},
      {"Shortcut", "keys", Json::array({"Kq26SECURE"}), {"Kq26SECURE"}, true, true},
  };
  auto& sessions = SessionManager::shared();
  std::shared_ptr<MCPSession> session = sessions.startSeparate("client-a");
  const ToolCallContext in{session->id, false, {}};
  ASSERT_TRUE(recorder.start("Everything", in).succeeded());
  std::vector<std::string> all;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.name + " " + c.value.dump());
    const Json arguments = {{c.name, c.value}, {"title", "t"}, {"elementId", 12}};
    if (c.audited) {
      const std::string line = AuditRedactor::arguments(arguments, c.tool, c.secure);
      for (const std::string& secret : c.secrets) ASSERT_EQ(line.find(secret), std::string::npos) << line;
    }
    clock.sleepFor(61s);
    const auto id = recorder.record(c.tool, arguments, "ok", in, c.secure);
    ASSERT_TRUE(id);
    const std::optional<WorkflowDocument> capture = pendingCapture(*id);
    ASSERT_TRUE(capture);
    const std::string file = FileIO::read(store.pendingPath(*id)).value_or("");
    ASSERT_FALSE(file.empty());
    const WorkflowStep& step = capture->steps.at(0);
    const WorkflowStepDescription sentence = workflowStepDescription(step);
    for (const std::string& secret : c.secrets) {
      EXPECT_EQ(file.find(secret), std::string::npos) << file;
      EXPECT_EQ(capture->name.find(secret), std::string::npos) << capture->name;
      EXPECT_EQ(sentence.plain.find(secret), std::string::npos) << sentence.plain;
      EXPECT_EQ(sentence.call.find(secret), std::string::npos) << sentence.call;
      all.push_back(secret);
    }
    // Kept as its length, which a replay that needs it refuses, naming it.
    EXPECT_TRUE(WorkflowStep::isHiddenValue(step.arguments.at(c.name))) << step.arguments.at(c.name);
    EXPECT_EQ(step.arguments.at("title") == "t", !c.secure);
    EXPECT_EQ(step.arguments.at("elementId"), "12");
  }
  const std::string saved = recorder.stop(in).text;
  ASSERT_TRUE(saved.starts_with("Saved workflow \"Everything\" (" + std::to_string(std::size(cases)) + " steps)"))
      << saved;
  const std::string file = FileIO::read(folder.path() + "/" + saved.substr(saved.rfind(' ') + 1, 36) + ".json")
                               .value_or("");
  ASSERT_NE(file.find("\"db_password\""), std::string::npos);
  for (const std::string& secret : all) EXPECT_EQ(file.find(secret), std::string::npos) << secret;
  sessions.remove(session->id);
}

// An address without a secret is kept whole, as a replay opens it: an "@"
// after the host, secret-looking words that are no parameter's name, names
// the audit's test does not read as secrets.
TEST_F(WorkflowRecorderTest, AddressesWithoutSecretsAreKeptWhole) {
  for (const char* url : {"https://example.com/a?q=weather&page=2#top", "https://medium.com/@someone/a-post",
                          "http://[::1]:8080/x?author=me&bypass=1", "https://example.com/token/password.html",
                          "https://example.com/?token=", "example.com", "javascript:void(0)"}) {
    EXPECT_EQ(recorder.step("navigate", Json{{"url", url}}).arguments.at("url"), url);
  }
}

// Names and sizes of a step's arguments, with long values shown by their
// start and size, so that a failure prints no megabyte.
std::string brief(const std::string& value) {
  return value.size() > 40 ? value.substr(0, 20) + "\u2026 (" + std::to_string(value.size()) + " bytes)" : value;
}

std::map<std::string, std::string> shown(const WorkflowStep& step) {
  std::map<std::string, std::string> values;
  for (const auto& [name, value] : step.arguments) values[name] = brief(value);
  return values;
}

// A step keeps what the call had, however long, up to what one message can
// carry; past that a value is kept as its length, and no argument the call
// did not have is ever added.
TEST_F(WorkflowRecorderTest, ArgumentsAreKeptWholeAndNoneIsAdded) {
  const std::string megabyte(1'000'000, 'm');
  Json large = {{"title", "t"}, {"message", megabyte}, {"list", Json::array({megabyte})}};
  WorkflowStep whole = recorder.step("notify", large);
  EXPECT_EQ(shown(whole), (std::map<std::string, std::string>{
                              {"title", "t"}, {"message", brief(megabyte)}, {"list", brief(large["list"].dump())}}));
  EXPECT_TRUE(whole.arguments.at("message") == megabyte);
  EXPECT_TRUE(WorkflowRecorder::decode(whole.arguments.at("list")) == large.at("list"));

  Json many = {{"message", "m"}};
  for (int i = 0; i < 72; ++i) many[fmt::format("a{:02}", i)] = std::string(1000, 'v');
  WorkflowStep crowded = recorder.step("notify", many);
  std::vector<std::string> names;
  for (const auto& [name, value] : crowded.arguments) {
    names.push_back(name);
    if (many.contains(name)) {
      EXPECT_EQ(value, many[name].get<std::string>()) << name;
    }
  }
  std::vector<std::string> sent;
  for (const auto& [name, value] : many.items()) sent.push_back(name);
  EXPECT_EQ(names, sent);

  // Past the step's bound, in the arguments' order: each is still there, the
  // values that no longer fit kept as their length.
  const size_t each = WorkflowRecorder::kMaxStepArgumentsBytes / 3 - 64;  // room for the marks after
  Json over = Json::object();
  std::map<std::string, std::string> kept;
  for (char name : {'a', 'b', 'c', 'd'}) {
    over[std::string(1, name)] = std::string(each, name);
    kept[std::string(1, name)] = brief(std::string(each, name));
  }
  kept["d"] = "[redacted " + std::to_string(each) + "]";
  EXPECT_EQ(shown(recorder.step("notify", over)), kept);
}

// A recording is held until it stops and a capture is rewritten whole after
// every action: each keeps long values whole only until its room for them is
// spent, so a burst of large actions grows neither past it. Short values are
// always kept, and a new capture has its room again.
TEST_F(WorkflowRecorderTest, LongValuesAreKeptWholeUntilTheDocumentsRoomIsSpent) {
  struct Document {
    const char* name;
    size_t value;  // bytes of each long value
    size_t kept;   // how many of them the room holds
    bool capture;
  };
  const size_t third = WorkflowRecorder::kMaxLongArgumentBytes / 3 + 1;
  const size_t captured = WorkflowRecorder::kMaxCapturedStepBytes - 1024;
  for (const Document& document :
       {Document{"recording", third, 2, false},
        Document{"capture", captured, WorkflowRecorder::kMaxCapturedLongBytes / captured, true}}) {
    SCOPED_TRACE(document.name);
    testing::TempDir other;
    WorkflowStore own(other.path());
    WorkflowRecorder fresh(own, registry, clock, [this] { return settings; });
    const std::string mark = "[redacted " + std::to_string(document.value) + "]";
    const std::string kept = brief(std::string(document.value, 'x'));
    auto notify = [&](size_t number) {
      return fresh.record("notify", Json{{"title", std::to_string(number)}, {"message", std::string(document.value, 'x')}},
                          "ok", ToolCallContext{std::nullopt, false, {}});
    };
    fresh.start("Burst", {});
    const auto first = notify(1);
    std::vector<std::map<std::string, std::string>> expected = {{{"title", "1"}, {"message", kept}}};
    for (size_t number = 2; number <= document.kept + 1; ++number) {
      EXPECT_EQ(notify(number), first);
      expected.push_back({{"title", std::to_string(number)}, {"message", number <= document.kept ? kept : mark}});
    }
    clock.sleepFor(61s);
    const auto second = notify(0);
    ASSERT_NE(second, first);
    ASSERT_TRUE(fresh.stop({}).text.starts_with("Saved workflow \"Burst\" ("));
    own.waitForPendingWrites();
    std::vector<WorkflowDocument> captures = own.allPending();
    const auto firstCapture = std::ranges::find(captures, *first, &WorkflowDocument::id);
    const auto secondCapture = std::ranges::find(captures, *second, &WorkflowDocument::id);
    auto recording = own.load("Burst");
    ASSERT_TRUE(recording);
    ASSERT_NE(firstCapture, captures.end());
    ASSERT_NE(secondCapture, captures.end());

    std::vector<std::map<std::string, std::string>> stored;
    for (const auto& step : document.capture ? firstCapture->steps : recording->steps) stored.push_back(shown(step));
    if (!document.capture) expected.push_back({{"title", "0"}, {"message", mark}});
    EXPECT_EQ(stored, expected);
    if (document.capture) {
      EXPECT_EQ(shown(secondCapture->steps.at(0)).at("message"), kept);
    }
  }
}

// A capture is made unasked and every window of the app reads it: a text
// argument of 4 MB, in whichever tool, leaves a capture of a few kilobytes,
// named by the start of its first step, and the value hidden as a replay
// knows. Values past a step's bound are hidden in the arguments' order; a
// call whose argument names alone pass it joins no capture. The recording
// of the same calls keeps what it kept.
TEST_F(WorkflowRecorderTest, ACaptureKeepsABoundedPartOfEveryCall) {
  const std::string huge(4'000'000, 'N');
  const std::string mark = "[redacted 4000000]";
  struct Case {
    const char* tool;
    const char* argument;
    const char* named;
  };
  const Case cases[] = {{"apps_activate", "name", "Open [redacted 4000000]"},
                        {"App", "name", "Open [redacted 4000000]"},
                        {"Type", "text", "Type"},
                        {"set_value", "value", "Set"},
                        {"files_write", "content", "Write"},
                        {"Shell", "command", "Run"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    clock.sleepFor(61s);  // each call opens a capture of its own
    recorder.start("whole", {});
    const auto id = record(c.tool, Json{{c.argument, huge}, {"path", "/tmp/a"}});
    ASSERT_TRUE(id);
    store.waitForPendingWrites();
    const std::optional<std::string> file = FileIO::read(store.pendingPath(*id));
    ASSERT_TRUE(file);
    EXPECT_LT(file->size(), 4096u);
    auto capture = pendingCapture(*id);
    ASSERT_TRUE(capture);
    EXPECT_EQ(shown(capture->steps.at(0)), (std::map<std::string, std::string>{{c.argument, mark}, {"path", "/tmp/a"}}));
    EXPECT_TRUE(capture->name.starts_with(std::string(c.named))) << capture->name;
    EXPECT_LT(capture->name.size(), 200u);
    // Saved after the capture was read: a saved workflow of the same steps drops it.
    EXPECT_TRUE(recorder.stop({}).text.starts_with("Saved workflow "));
    auto recording = store.load("whole");
    ASSERT_TRUE(recording);
    const bool hidden = std::string_view(c.argument) != "name";
    EXPECT_EQ(recording->steps.at(0).arguments.at(c.argument) == huge, !hidden);
    std::filesystem::remove(store.documentPath(recording->id));
  }

  // A name is cut at its bound whatever kept the value whole.
  clock.sleepFor(61s);
  const std::string app(5000, 'a');
  const auto named = record("apps_activate", Json{{"name", app}});
  ASSERT_TRUE(named);
  auto capture = pendingCapture(*named);
  ASSERT_TRUE(capture);
  EXPECT_TRUE(capture->steps.at(0).arguments.at("name") == app);
  const std::string sentence = "Open " + app.substr(0, WorkflowRecorder::kLongestCaptureSentence - 5) + "\u2026 \u2014 ";
  EXPECT_TRUE(capture->name.starts_with(sentence)) << capture->name;

  // Many short values: the ones past the step's bound are hidden, in order.
  const size_t each = WorkflowRecorder::kMaxCapturedStepBytes / 4 - 100;
  Json many = Json::object();
  for (char name : {'a', 'b', 'c', 'd', 'e'}) many[std::string(1, name)] = std::string(each, name);
  ASSERT_EQ(record("notify", many), named);
  capture = pendingCapture(*named);
  ASSERT_TRUE(capture);
  std::map<std::string, std::string> expected;
  for (char name : {'a', 'b', 'c', 'd'}) expected[std::string(1, name)] = brief(std::string(each, name));
  expected["e"] = "[redacted " + std::to_string(each) + "]";
  EXPECT_EQ(shown(capture->steps.at(1)), expected);

  // Names alone past the bound: nothing joins, and the capture goes on.
  EXPECT_FALSE(record("notify", Json{{std::string(WorkflowRecorder::kMaxCapturedStepBytes, 'k'), 1}}));
  EXPECT_EQ(record("Click"), named);
  capture = pendingCapture(*named);
  ASSERT_TRUE(capture);
  EXPECT_EQ(tools(*capture), (std::vector<std::string>{"apps_activate", "notify", "Click"}));
}

// A capture is named after the start of its first step, which a client
// writes: a name of one letter under thousands of combining marks, of wide
// letters, or of two-byte letters is cut at its characters and at the bytes
// that many plain ones take, never inside a character.
TEST_F(WorkflowRecorderTest, ACapturesNameIsCutWhateverItsLettersAre) {
  const auto repeated = [](const char* letter, int times) {
    std::string text;
    for (int each = 0; each < times; ++each) text += letter;
    return text;
  };
  const std::string names[] = {"a" + repeated("\u0301", 30'000), repeated("\uFF37", 1'000), "x" + repeated("\u00E9", 1'000),
                               repeated("\U0001F600", 1'000)};
  for (const std::string& name : names) {
    SCOPED_TRACE(name.substr(0, 8));
    const WorkflowDocument document = WorkflowRecorder::newCandidate(
        recorder.step("apps_activate", Json{{"name", name}}), std::chrono::system_clock::now(), "client");
    const std::string_view sentence = std::string_view(document.name).substr(0, document.name.find(" \u2014 "));
    EXPECT_LE(sentence.size(), 4 * WorkflowRecorder::kLongestCaptureSentence + 3);
    EXPECT_TRUE(sentence.ends_with("\u2026"));
    EXPECT_TRUE(sentence.starts_with("Open " + name.substr(0, 1)));
    EXPECT_TRUE(Utf8Text::isValid(sentence)) << "a character was split";
  }
}

// A capture is rewritten whole after every action, and every window reads
// it: a client's burst of calls grows no capture past a bounded file, each
// call within every bound of a step (values just under the long ones', many
// of them, names and no values, no arguments at all). The first steps stay
// whole; once the capture is full a call joins none while the burst goes
// on, and after a pause a new capture takes calls again.
TEST_F(WorkflowRecorderTest, ABurstOfCallsGrowsNoCapturePastItsBound) {
  const std::string shortValue(WorkflowRecorder::kLongArgumentBytes - 10, 'N');
  struct Burst {
    const char* what;
    Json arguments;
  };
  Json many = Json::object();
  for (int number = 0; number < 7; ++number) many["x" + std::to_string(number)] = shortValue;
  Json names = Json::object();
  for (int number = 0; number < 7; ++number) names[std::to_string(number) + std::string(8000, 'k')] = true;
  const Burst bursts[] = {{"a value just under a long one's", Json{{"name", shortValue}}},
                          {"seven such values", many},
                          {"long names", names},
                          {"no arguments", Json::object()}};
  constexpr size_t kFile = 1024 * 1024;
  for (const Burst& burst : bursts) {
    SCOPED_TRACE(burst.what);
    clock.sleepFor(61s);
    const auto first = record("apps_activate", burst.arguments);
    ASSERT_TRUE(first);
    size_t joined = 1;
    bool full = false;
    // Enough calls to pass the file's bound many times over, were each kept.
    const size_t calls = std::max<size_t>(2 * kFile / (burst.arguments.dump().size() + 100), 100);
    for (size_t call = 0; call < calls; ++call) {
      clock.sleepFor(1ms);
      const auto id = record("apps_activate", burst.arguments);
      if (id) {
        EXPECT_FALSE(full) << "a call joined the capture after one joined none";
        EXPECT_EQ(*id, *first);
        ++joined;
      } else {
        full = true;
      }
    }
    store.waitForPendingWrites();
    const std::optional<std::string> file = FileIO::read(store.pendingPath(*first));
    ASSERT_TRUE(file);
    EXPECT_LT(file->size(), kFile) << joined << " of " << calls + 1 << " calls joined";
    EXPECT_TRUE(full);
    const auto capture = pendingCapture(*first);
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->steps.size(), joined);
    std::map<std::string, std::string> whole;
    for (const auto& [name, value] : burst.arguments.items()) whole[name] = WorkflowRecorder::encode(value);
    EXPECT_TRUE(capture->steps.front().arguments == whole);

    clock.sleepFor(61s);
    const auto next = record("apps_activate", burst.arguments);
    ASSERT_TRUE(next);
    EXPECT_NE(*next, *first);
    std::filesystem::remove(store.pendingPath(*first));
    std::filesystem::remove(store.pendingPath(*next));
  }
}

TEST_F(WorkflowRecorderTest, SelectorsComeFromTheElementIdBeforeTheWindowId) {
  const int64_t window = registry.registerElement(fixture.desktop->element("form"));
  const int64_t button = registry.registerElement(fixture.desktop->element("flag"));
  const auto windowSelector = registry.selector(window);
  const auto buttonSelector = registry.selector(button);
  ASSERT_TRUE(windowSelector && buttonSelector);
  ASSERT_NE(windowSelector, buttonSelector);

  struct {
    const char* name;
    Json arguments;
    std::optional<ElementSelector> selector;
  } cases[] = {
      {"element id", {{"elementId", button}, {"windowId", window}}, buttonSelector},
      {"element id as a fraction", {{"elementId", button + 0.9}}, buttonSelector},
      {"window id alone", {{"windowId", window}}, windowSelector},
      {"element id not a number", {{"elementId", "2"}, {"windowId", window}}, windowSelector},
      {"unknown element id: the window id is not tried", {{"elementId", 999}, {"windowId", window}}, std::nullopt},
      {"element id beyond any id", {{"elementId", 1e300}, {"windowId", window}}, std::nullopt},
      {"neither", {{"title", "Send"}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(recorder.step("press_element", c.arguments).selector, c.selector) << c.name;
  EXPECT_FALSE(recorder.step("press_element", std::nullopt).selector);
}

TEST_F(WorkflowRecorderTest, AnIdleGapLongerThanTheSettingOpensANewCapture) {
  auto first = record("Click", Json{{"x", 1}, {"y", 2}});
  ASSERT_TRUE(first);
  clock.sleepFor(60s);  // exactly the gap: still the same capture
  EXPECT_EQ(record("Type", Json{{"text", "a"}}), first);
  clock.sleepFor(61s);
  auto second = record("Type", Json{{"text", "b"}});
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);

  auto captures = pending();
  ASSERT_EQ(captures.size(), 2u);
  for (const auto& capture : captures) {
    const std::vector<std::string> expected =
        capture.id == *first ? std::vector<std::string>{"Click", "Type"} : std::vector<std::string>{"Type"};
    EXPECT_EQ(tools(capture), expected);
  }
}

// Over a shared server every client's calls pass one recorder: each
// session's actions join a capture of its own, named after its own client,
// kept open by its own calls only; a look-around call keeps only its own
// session's capture open.
TEST_F(WorkflowRecorderTest, EachSessionsCallsJoinItsOwnCapture) {
  auto& sessions = SessionManager::shared();
  std::shared_ptr<MCPSession> a = sessions.startSeparate("client-A");
  std::shared_ptr<MCPSession> b = sessions.startSeparate("client-B");
  const ToolCallContext inA{a->id, false, {}};
  const ToolCallContext inB{b->id, false, {}};
  auto call = [&](const std::string& tool, Json arguments, const ToolCallContext& context) {
    return recorder.record(tool, arguments, "ok", context);
  };

  const auto ofA = call("invoke_menu", {{"app", "Finder"}, {"menu", "File"}, {"item", "New Folder"}}, inA);
  ASSERT_TRUE(ofA);
  EXPECT_FALSE(call("find_element", {{"title", "b"}}, inB));  // B has no capture to keep open
  const auto ofB = call("files_create_directory", {{"path", "~/b-private-folder"}}, inB);
  ASSERT_TRUE(ofB);
  EXPECT_NE(ofB, ofA);
  EXPECT_EQ(call("notify", {{"title", "b-one"}}, inB), ofB);
  EXPECT_EQ(call("find_element", {{"title", "b"}}, inB), ofB);
  EXPECT_EQ(call("notify", {{"title", "b-two"}}, inB), ofB);
  EXPECT_EQ(call("Click", {{"x", 1}, {"y", 2}}, inA), ofA);

  // B's calls keep B's capture open, not A's.
  clock.sleepFor(40s);
  EXPECT_EQ(call("find_element", {{"title", "b"}}, inB), ofB);
  clock.sleepFor(40s);
  EXPECT_EQ(call("notify", {{"title", "b-three"}}, inB), ofB);
  clock.sleepFor(1s);
  const auto againA = call("Click", {{"x", 3}, {"y", 4}}, inA);
  ASSERT_TRUE(againA);
  EXPECT_NE(againA, ofA);
  EXPECT_NE(againA, ofB);


  const auto captureA = pendingCapture(*ofA);
  const auto captureB = pendingCapture(*ofB);
  ASSERT_TRUE(captureA && captureB);
  EXPECT_EQ(tools(*captureA), (std::vector<std::string>{"invoke_menu", "Click"}));
  EXPECT_EQ(captureA->capturedFrom, "client-A");
  EXPECT_EQ(tools(*captureB), (std::vector<std::string>{"files_create_directory", "notify", "notify", "notify"}));
  EXPECT_EQ(captureB->capturedFrom, "client-B");

  // So many sessions' captures stay open at once, and no more: the one idle
  // longest (B's) closes first.
  std::vector<std::shared_ptr<MCPSession>> others;
  for (size_t each = 0; each + 1 < WorkflowStore::kKeptPending; ++each) {
    clock.sleepFor(1s);
    others.push_back(sessions.startSeparate("client-" + std::to_string(each)));
    EXPECT_TRUE(call("Scroll", Json::object(), ToolCallContext{others.back()->id, false, {}}));
  }
  EXPECT_EQ(call("Click", Json::object(), inA), againA);
  const auto againB = call("notify", {{"title", "b-four"}}, inB);
  EXPECT_NE(againB, ofB);
  for (const auto& other : others) sessions.remove(other->id);
  sessions.remove(a->id);
  sessions.remove(b->id);
}

TEST_F(WorkflowRecorderTest, LookAroundCallsKeepACaptureOpenButAddNothing) {
  EXPECT_FALSE(record("Screenshot"));  // nothing open: nothing opened
  auto first = record("Click");
  clock.sleepFor(30s);
  EXPECT_EQ(record("Screenshot"), first);
  clock.sleepFor(40s);  // 70 s after the click, 40 s after the screenshot
  EXPECT_EQ(record("Type"), first);

  // Tools that are never kept, whatever is open.
  EXPECT_FALSE(record("workflow_run"));
  EXPECT_FALSE(record("workflow_list"));
  EXPECT_FALSE(record("press_element", Json::object(), /*replaying=*/true));

  auto captures = pending();
  ASSERT_EQ(captures.size(), 1u);
  EXPECT_EQ(tools(captures[0]), (std::vector<std::string>{"Click", "Type"}));
  EXPECT_TRUE(captures[0].name.starts_with("Click "));
  EXPECT_NE(captures[0].name.find(" \u2014 "), std::string::npos);
}

TEST_F(WorkflowRecorderTest, ExplicitRecordingKeepsEveryRecordedCallAlsoWithCaptureOff) {
  settings.captureWorkflows = false;
  EXPECT_EQ(recorder.stop({}), ToolText::failed("No workflow is being recorded."));
  EXPECT_EQ(recorder.start("R", {}).text,
            "Recording workflow \"R\". Semantic actions will be stored as selectors rather than coordinates where "
            "possible.");
  EXPECT_FALSE(record("find_element", Json{{"title", "Send"}}));
  EXPECT_FALSE(record("Type", Json{{"text", "abcd"}}));
  EXPECT_FALSE(record("workflow_list"));
  EXPECT_FALSE(record("Click", Json::object(), /*replaying=*/true));
  std::string reply = recorder.stop({}).text;
  EXPECT_TRUE(reply.starts_with("Saved workflow \"R\" (2 steps) as ")) << reply;
  EXPECT_EQ(recorder.stop({}), ToolText::failed("No workflow is being recorded."));
  EXPECT_TRUE(pending().empty());

  auto saved = store.load("R");
  ASSERT_TRUE(saved);
  EXPECT_EQ(tools(*saved), (std::vector<std::string>{"find_element", "Type"}));
  EXPECT_EQ(saved->steps[1].arguments.at("text"), "[redacted 4]");

  // A second start drops the first recording; an empty one is saved all the same.
  recorder.start("dropped", {});
  record("Click");
  EXPECT_TRUE(recorder.start(std::nullopt, {}).text.starts_with("Recording workflow \"Untitled workflow\". "));
  EXPECT_TRUE(recorder.stop({}).text.starts_with("Saved workflow \"Untitled workflow\" (0 steps) as "));
  EXPECT_FALSE(store.load("dropped"));
}


std::string repeated(const std::string& letter, size_t times) {
  std::string text;
  text.reserve(letter.size() * times);
  for (size_t each = 0; each < times; ++each) text += letter;
  return text;
}

// A file holds a value as JSON writes it: a control character in six bytes,
// a quote, backslash or slash in two. A capture and a recording bound what
// their files hold whatever their values are made of, and a recording of
// values each too short to count as long is bounded in all.
TEST_F(WorkflowRecorderTest, CapturesAndRecordingsAreBoundedAsTheirFilesHoldThem) {
  struct Case {
    const char* what;
    const char* tool;
    std::string letter;
    int values;  // of 8,000 letters each, in every call
    int calls;
  };
  const Case cases[] = {
      {"control characters", "invoke_menu", "\x01", 7, 40}, {"quotes", "invoke_menu", "\"", 7, 40},
      {"backslashes", "invoke_menu", "\\", 7, 40},          {"slashes", "invoke_menu", "/", 7, 40},
      {"letters, look-around", "system_info", "a", 400, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clock.sleepFor(61s);
    Json arguments = Json::object();
    for (int value = 0; value < c.values; ++value) arguments[fmt::format("v{:03}", value)] = repeated(c.letter, 8000);
    ASSERT_TRUE(recorder.start(c.what, {}).succeeded());
    std::optional<std::string> capture;
    for (int call = 0; call < c.calls; ++call) {
      if (auto id = record(c.tool, arguments)) capture = id;
    }
    const std::string reply = recorder.stop({}).text;
    auto saved = store.load(c.what);
    ASSERT_TRUE(saved) << reply;
    const std::optional<std::string> recording = FileIO::read(store.documentPath(saved->id));
    ASSERT_TRUE(recording);
    EXPECT_LE(recording->size(), WorkflowRecorder::kMaxRecordedBytes);
    EXPECT_GT(saved->steps.size(), 1u);
    if (capture) {
      store.waitForPendingWrites();
      const std::optional<std::string> file = FileIO::read(store.pendingPath(*capture));
      ASSERT_TRUE(file);
      EXPECT_LE(file->size(), WorkflowRecorder::kMaxCapturedBytes);
      std::filesystem::remove(store.pendingPath(*capture));
    }
    std::filesystem::remove(store.documentPath(saved->id));
  }
}

// A recording that is full takes no more calls, and its stop says how many
// it left out; the steps it kept are whole up to where the bound fell.
TEST_F(WorkflowRecorderTest, AFullRecordingSaysWhatItLeftOut) {
  settings.captureWorkflows = false;
  Json arguments = Json::object();
  for (int value = 0; value < 4000; ++value) arguments[fmt::format("{:04}{}", value, std::string(200, 'k'))] = 1;
  ASSERT_TRUE(recorder.start("Names", {}).succeeded());
  record("Click");
  for (int call = 0; call < 10; ++call) record("system_info", arguments);
  record("Click");
  const std::string reply = recorder.stop({}).text;
  auto saved = store.load("Names");
  ASSERT_TRUE(saved);
  const size_t kept = saved->steps.size();
  EXPECT_GT(kept, 1u);
  EXPECT_LT(kept, 12u);
  EXPECT_TRUE(reply.ends_with(" steps) as " + saved->id + ". It holds the calls up to 6 MiB, all that a recording "
                              "keeps: the " + std::to_string(12 - kept) + " calls after them were not recorded."))
      << reply;
  EXPECT_EQ(saved->steps.back().tool, "system_info");
}

// A selector names its element by title or description, never by the value
// a field holds, which is what was typed into it: a capture is named, and
// its steps described, by what they keep. A selector counts with its step:
// a long description fills a capture as a long argument would.
TEST_F(WorkflowRecorderTest, ASelectorHoldsNoTypedTextAndCountsWithItsStep) {
  const std::string secret = "my secret note " + std::string(8000, 'Q');
  const std::string longName(30'000, 'd');
  auto child = [](const char* key, const char* role, nlohmann::json fields) {
    fields["key"] = key;
    fields["role"] = role;
    fields["frame"] = {0, 0, 40, 20};
    return fields;
  };
  const nlohmann::json children = {
      child("body", "AXTextArea", {{"value", secret}}),
      child("field", "AXTextField", {{"value", secret}, {"placeholder", "To"}}),
      child("close", "AXButton", {{"description", "Close"}, {"value", secret}}),
      child("send", "AXButton", {{"title", "Send"}}),
      child("long", "AXButton", {{"description", longName}}),
      child("huge", "AXButton", {{"title", std::string(WorkflowRecorder::kMaxCapturedStepBytes, 'e')}})};
  nlohmann::json window = {{"key", "window"}, {"title", "Note"}, {"frame", {0, 0, 400, 300}}};
  window["children"] = children;
  nlohmann::json application = {{"pid", 901}, {"bundleId", "com.example.Editor"}, {"name", "Editor"}, {"frontmost", true}};
  application["windows"] = nlohmann::json::array({window});
  nlohmann::json scene;
  scene["applications"] = nlohmann::json::array({application});
  auto desktop = SimulatedDesktop::fromSceneText(scene.dump(), fixture.clock);
  ASSERT_TRUE(desktop) << desktop.error();
  ScopedPlatform scope(*desktop);
  auto id = [&](const char* key) { return registry.registerElement((*desktop)->element(key)); };

  struct Case {
    const char* key;
    std::string title;
  };
  for (const Case& c : {Case{"body", ""}, Case{"field", ""}, Case{"close", "Close"}, Case{"send", "Send"}}) {
    SCOPED_TRACE(c.key);
    const int64_t element = id(c.key);
    ASSERT_TRUE(registry.selector(element));
    EXPECT_EQ(registry.selector(element)->title, std::optional<std::string>(c.title));
    // Each tool that names its step after the element, opening a capture.
    for (const char* tool : {"press_element", "read_text", "set_value", "wait_for_element"}) {
      clock.sleepFor(61s);
      const auto capture = record(tool, Json{{"elementId", element}, {"value", "x"}});
      ASSERT_TRUE(capture);
      store.waitForPendingWrites();
      const std::optional<std::string> file = FileIO::read(store.pendingPath(*capture));
      ASSERT_TRUE(file);
      EXPECT_EQ(file->find("my secret"), std::string::npos) << tool;
      EXPECT_EQ(file->find("QQQQ"), std::string::npos) << tool;
      std::filesystem::remove(store.pendingPath(*capture));
    }
  }

  clock.sleepFor(61s);
  const int64_t button = id("long");
  const auto first = record("press_element", Json{{"elementId", button}});
  ASSERT_TRUE(first);
  for (int call = 0; call < 300; ++call) record("press_element", Json{{"elementId", button}});
  store.waitForPendingWrites();
  const std::optional<std::string> file = FileIO::read(store.pendingPath(*first));
  ASSERT_TRUE(file);
  EXPECT_LE(file->size(), WorkflowRecorder::kMaxCapturedBytes);
  // Past a step's own bound, a selector keeps the call out of every capture.
  clock.sleepFor(61s);
  EXPECT_FALSE(record("press_element", Json{{"elementId", id("huge")}}));
}

// Over a shared server every client's calls pass one recorder: a recording
// holds only the calls of the session that started it, another session can
// neither end it nor stop it, and once its client has left another may
// start one in its place.
TEST_F(WorkflowRecorderTest, ARecordingTakesOnlyItsOwnSessionsCalls) {
  settings.captureWorkflows = false;
  auto& sessions = SessionManager::shared();
  std::shared_ptr<MCPSession> a = sessions.startSeparate("client-a");
  std::shared_ptr<MCPSession> b = sessions.startSeparate("client-b");
  const ToolCallContext inA{a->id, false, {}};
  const ToolCallContext inB{b->id, false, {}};
  auto call = [&](const std::string& tool, Json arguments, const ToolCallContext& context) {
    recorder.record(tool, arguments, "ok", context);
  };

  ASSERT_TRUE(recorder.start("A's", inA).succeeded());
  call("files_read", {{"path", "/home/b/private-notes.txt"}}, inB);
  call("Click", {{"x", 1}, {"y", 2}}, inA);
  const ToolText refused = recorder.start("B's", inB);
  EXPECT_FALSE(refused.succeeded());
  EXPECT_EQ(refused.text,
            "Another client is recording a workflow, and one recording runs at a time. Start again once it stops.");
  EXPECT_EQ(recorder.stop(inB), ToolText::failed("No workflow is being recorded."));
  call("Type", {{"text", "B typed this"}}, inB);
  call("find_element", {{"role", "AXTextArea"}}, inB);
  call("Type", {{"text", "A"}}, inA);
  EXPECT_TRUE(recorder.stop(inA).text.starts_with("Saved workflow \"A's\" (2 steps) as "));
  auto saved = store.load("A's");
  ASSERT_TRUE(saved);
  EXPECT_EQ(tools(*saved), (std::vector<std::string>{"Click", "Type"}));

  // A's client leaves mid-recording: B may start, and A's unsaved calls go.
  ASSERT_TRUE(recorder.start("A again", inA).succeeded());
  call("Click", {}, inA);
  sessions.remove(a->id);
  a.reset();
  ASSERT_TRUE(recorder.start("B's", inB).succeeded());
  call("Scroll", {}, inB);
  EXPECT_TRUE(recorder.stop(inB).text.starts_with("Saved workflow \"B's\" (1 steps) as "));
  EXPECT_FALSE(store.load("A again"));
  sessions.remove(b->id);
}

// A call can reach the recorder after its client's session is gone (a
// DELETE while it ran): its session is then nobody's, not the process's
// own, which no client can ever end. Neither its start nor its stop nor its
// calls may hold or touch a recording another client then cannot replace.
TEST_F(WorkflowRecorderTest, AGoneSessionsCallsHoldNoRecording) {
  settings.captureWorkflows = false;
  auto& sessions = SessionManager::shared();
  std::shared_ptr<MCPSession> c = sessions.startSeparate("client-c");
  const ToolCallContext inC{c->id, false, {}};
  struct Case {
    const char* what;
    bool ownerLeft;  // the recording's own client left before the gone call came
  };
  for (const Case& each : {Case{"a start", false}, Case{"a call", true}, Case{"a stop", true}}) {
    SCOPED_TRACE(each.what);
    std::shared_ptr<MCPSession> a = sessions.startSeparate("client-a");
    const ToolCallContext inA{a->id, false, {}};
    std::shared_ptr<MCPSession> gone = sessions.startSeparate("client-gone");
    const ToolCallContext inGone{gone->id, false, {}};
    if (each.ownerLeft) {
      ASSERT_TRUE(recorder.start("A's", inA).succeeded());
    }
    sessions.remove(gone->id);
    gone.reset();
    if (each.ownerLeft) {
      sessions.remove(a->id);
      a.reset();
    }
    if (std::string(each.what) == "a start") recorder.start("Gone's", inGone);
    if (std::string(each.what) == "a call") recorder.record("Click", Json{{"x", 1}, {"y", 2}}, "ok", inGone);
    if (std::string(each.what) == "a stop") {
      EXPECT_EQ(recorder.stop(inGone), ToolText::failed("No workflow is being recorded."));
    }
    ASSERT_TRUE(recorder.start("C's", inC).succeeded());
    recorder.record("Scroll", Json::object(), "ok", inC);
    EXPECT_TRUE(recorder.stop(inC).text.starts_with("Saved workflow \"C's\" (1 steps) as "));
    EXPECT_FALSE(store.load("Gone's"));
    EXPECT_FALSE(store.load("A's"));
    if (a) sessions.remove(a->id);
  }
  sessions.remove(c->id);
}

}  // namespace
}  // namespace nurlo
