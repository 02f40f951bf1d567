// Workflow documents: the derived result step and signature, the step edits,
// and the file layouts, read all or nothing.
#include "workflow/workflow_document.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

#include "support/file_io.h"
#include "support/iso8601.h"
#include "workflow/workflow_files.h"
#include "testing/build_paths.h"

namespace nurlo {
namespace {

// Checks workflow documents in memory and as JSON text, with no store involved. Small builders
// make documents with little more than tool names, and the tests set the fields they are about.
// The encoding tests pair an encoder with its decoder and compare whole values, so a field that
// equality covers can't get lost unseen. The edit tests wrap each call as a function applied to a
// fresh document, which lets one table hold edits of different shapes.
WorkflowStep step(std::string tool) {
  WorkflowStep s;
  s.tool = std::move(tool);
  return s;
}

// The id, name and default date are the same for each call, so documents built from equal
// arguments compare equal. resultStep is the pinned step number, counted from 1, and is stored
// unchecked: the tests pass 0, 5 and -1 too.
WorkflowDocument withSteps(std::initializer_list<const char*> tools, std::optional<int64_t> resultStep = {}) {
  WorkflowDocument document;
  document.id = "W1";
  document.name = "W";
  for (const char* tool : tools) document.steps.push_back(step(tool));
  document.resultStep = resultStep;
  return document;
}

// One line per step, joined by newlines with none at the end: the tool, the selector and the
// arguments, parted by #. A step with neither selector nor arguments keeps both marks, as in
// Click##.
TEST(WorkflowDocument, SignatureLines) {
  WorkflowDocument document = withSteps({"Click"});
  EXPECT_EQ(document.signature(), "Click##");

  WorkflowStep press = step("press_element");
  // The selector has five fields parted by four bars. Unset ones stay empty, so a role alone gives
  // AXButton||||.
  press.selector = ElementSelector{.role = "AXButton"};
  // Given as x then button, written as button then x: arguments come out sorted by key, so the
  // order they were set in can't change the signature.
  press.arguments = {{"x", "10"}, {"button", "left"}};
  document.steps.push_back(press);
  EXPECT_EQ(document.signature(), "Click##\npress_element#AXButton||||#button=left,x=10");

  WorkflowStep empty = step("find_element");
  // A selector with no field set is still written, as ||||, and so differs from a missing one,
  // which leaves nothing between the marks.
  empty.selector = ElementSelector{};
  empty.arguments = {{"b", "x#y|z"}, {"B", "1,2=3"}};  // upper case sorts first; nothing is escaped
  EXPECT_EQ(withSteps({}).signature(), "");
  WorkflowDocument other = withSteps({});
  other.steps.push_back(empty);
  EXPECT_EQ(other.signature(), "find_element#||||#B=1,2=3,b=x#y|z");
}

TEST(WorkflowDocument, SignatureIgnoresEverythingButToolsSelectorsAndArguments) {
  WorkflowDocument a = withSteps({"Click", "read_text"});
  WorkflowDocument b = a;
  b.id = "other";
  b.name = "Other";
  b.steps[0].timeout = 3;
  b.steps[0].coordinateDependent = true;
  b.schedule = WorkflowSchedule{kit::WorkflowScheduleKind::daily, true, {}, {}, {}};
  EXPECT_EQ(a.signature(), b.signature());
  WorkflowDocument reversed = withSteps({"read_text", "Click"});
  EXPECT_NE(a.signature(), reversed.signature());
}

// A pin from 1 to the step count wins. Without one, or with 0, 5 or -1 on two steps, the number is
// derived: find_element, press_element gives 1, and read_text, find_element, Click gives 2, the
// later of the two reading steps. With press_element, Click, no_such_tool it is 3, the last step.
// No steps give no number, even with a pin.
TEST(WorkflowDocument, ResultStepNumber) {
  struct Case {
    WorkflowDocument document;
    std::optional<int64_t> expected;
  };
  const Case cases[] = {
      {withSteps({}), std::nullopt},
      {withSteps({}, 1), std::nullopt},
      {withSteps({"find_element", "press_element"}), 1},
      {withSteps({"find_element", "press_element"}, 2), 2},
      {withSteps({"find_element", "press_element"}, 0), 1},
      {withSteps({"find_element", "press_element"}, 5), 1},
      {withSteps({"find_element", "press_element"}, -1), 1},
      {withSteps({"press_element", "Click", "no_such_tool"}), 3},
      {withSteps({"read_text", "find_element", "Click"}), 2},
  };
  for (size_t index = 0; index < std::size(cases); ++index)
    EXPECT_EQ(cases[index].document.resultStepNumber(), cases[index].expected) << "case " << index;
}

// Encoded, this must equal saved_workflow.json byte for byte, so a change here needs the same
// change in the fixture.
WorkflowDocument sample() {
  WorkflowDocument document;
  document.id = "0F4C2A1E-1111-4222-8333-944455566677";
  document.name = "Morning report";
  // Written in whole seconds: the fraction is dropped.
  document.createdAt = *Iso8601::parse("2025-03-01T09:30:00Z") + std::chrono::milliseconds(700);
  document.capturedFrom = "Claude";
  document.resultStep = 2;
  document.schedule = WorkflowSchedule{kit::WorkflowScheduleKind::custom, true, *Iso8601::parse("2025-03-02T08:00:00Z"),
                                       std::nullopt, 5400};
  WorkflowStep open = step("apps_launch");
  open.arguments = {{"name", "Safari"}};
  WorkflowStep press = step("press_element");
  press.selector = ElementSelector{.role = "AXButton", .title = "Reload", .bundleId = "com.apple.Safari"};
  press.arguments = {{"elementId", "12"}, {"Mode", "fast"}};
  press.waitFor = "page loaded";
  press.expect = "fresh page";
  WorkflowStep click = step("Click");
  click.arguments = {{"x", "10"}, {"y", "20"}};
  click.coordinateDependent = true;
  click.timeout = 2.5;
  document.steps = {open, press, click};
  return document;
}

TEST(WorkflowFiles, SavedDocumentMatchesTheFixtureByteForByte) {
  auto expected = FileIO::read(std::string(nurlo::testing::testSourceDir()) + "/workflow/fixtures/saved_workflow.json");
  ASSERT_TRUE(expected.has_value());
  auto written = WorkflowFiles::encodeSaved(sample());
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, *expected);

  auto decoded = WorkflowFiles::decodeDocument(*expected);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  WorkflowDocument whole = sample();
  // The file has no fraction of a second, so the sample's 700 ms must go before the two can be
  // equal.
  whole.createdAt = *Iso8601::parse("2025-03-01T09:30:00Z");
  EXPECT_EQ(*decoded, whole);
}

TEST(WorkflowFiles, PendingCapturesAreCompact) {
  auto written = WorkflowFiles::encodePending(withSteps({"Click"}));
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->find('\n'), std::string::npos);
  EXPECT_EQ(written->find(' '), std::string::npos);
  EXPECT_EQ(*WorkflowFiles::decodeDocument(*written), withSteps({"Click"}));
}

// JSON has no form for infinity or NaN, so encoding fails instead of giving text that could not be
// read back.
TEST(WorkflowFiles, NumbersThatCannotBeWrittenFailTheEncoding) {
  WorkflowDocument document = withSteps({"Click"});
  document.steps[0].timeout = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(WorkflowFiles::encodeSaved(document).has_value());
  EXPECT_FALSE(WorkflowFiles::encodePending(document).has_value());
  document = withSteps({"Click"});
  document.schedule = WorkflowSchedule{kit::WorkflowScheduleKind::custom, true, {}, {}, std::nan("")};
  EXPECT_FALSE(WorkflowFiles::encodeSaved(document).has_value());
}

constexpr const char* kStep = R"({"tool":"Click","arguments":{},"coordinateDependent":true,"timeout":10})";

// The arguments are pasted in as raw JSON: createdAt brings its own quotes, steps come without
// brackets, and extra starts with a comma because it follows the steps array.
std::string documentWith(const std::string& createdAt, const std::string& steps, const std::string& extra = "") {
  return R"({"version":1,"id":"A","name":"W","createdAt":)" + createdAt + R"(,"steps":[)" + steps + "]" + extra + "}";
}

// One bad field refuses the document, with no partial result, and the error names its path, such
// as steps[0].timeout. Steps in these paths count from 0, unlike the numbers in the edit replies.
TEST(WorkflowFiles, DecodingFailsForTheWholeFile) {
  struct Case {
    std::string bytes;
    const char* reasonPart;
  };
  // Dates need the full form ending in Z: day first, no zone and +01:00 are refused. The range is
  // that of a signed 64-bit count of nanoseconds from 1970, about 9,223,372,036.85 seconds each
  // way. The last whole second that fits is 23:47:16 on 2262-04-11, so 23:47:17 fails. On
  // 1677-09-21, 00:12:43 fails because the lower bound falls inside that second.
  const Case cases[] = {
      {documentWith("\"01/03/2025 09:30\"", kStep), "createdAt"},
      {documentWith("\"2025-03-01T09:30:00\"", kStep), "createdAt"},
      {documentWith("\"2025-03-01T09:30:00+01:00\"", kStep), "createdAt"},
      // Dates a time point cannot hold are refused, not wrapped into another year.
      {documentWith("\"2263-01-01T00:00:00Z\"", kStep), "createdAt is a date out of range"},
      {documentWith("\"2262-04-11T23:47:17Z\"", kStep), "createdAt is a date out of range"},
      {documentWith("\"1677-09-21T00:12:43Z\"", kStep), "createdAt is a date out of range"},
      {documentWith("\"2025-03-01T09:30:00Z\"", kStep,
                    R"(,"schedule":{"kind":"daily","isEnabled":true,"nextRunAt":"9999-12-31T23:59:59Z"})"),
       "schedule.nextRunAt is a date out of range"},
      {documentWith("\"2025-03-01T09:30:00Z\"", R"({"tool":"Click","arguments":{},"coordinateDependent":true})"),
       "steps[0].timeout is missing"},
      {documentWith("\"2025-03-01T09:30:00Z\"",
                    R"({"tool":"Click","arguments":{"x":1},"coordinateDependent":true,"timeout":1})"),
       "steps[0].arguments.x"},
      {documentWith("\"2025-03-01T09:30:00Z\"", kStep, R"(,"schedule":{"kind":"Hourly","isEnabled":true})"),
       "schedule.kind"},
      {documentWith("\"2025-03-01T09:30:00Z\"", kStep, R"(,"resultStep":"2")"), "resultStep"},
      {R"({"version":1,"id":"A","name":null,"createdAt":"2025-03-01T09:30:00Z","steps":[]})", "name is missing"},
      {"[]", "no JSON object"},
      {"{not json", "not valid JSON"},
  };
  for (const Case& c : cases) {
    auto decoded = WorkflowFiles::decodeDocument(c.bytes);
    ASSERT_FALSE(decoded.has_value()) << c.bytes;
    EXPECT_NE(decoded.error().find(c.reasonPart), std::string::npos) << decoded.error();
  }
}

// Holds for optional fields; a required one such as name fails on null as if it were missing.
TEST(WorkflowFiles, NullReadsAsAbsentAndUnknownKeysAreIgnored) {
  auto decoded = WorkflowFiles::decodeDocument(documentWith(
      "\"2025-03-01T09:30:00Z\"",
      R"({"tool":"Click","selector":null,"arguments":{},"coordinateDependent":false,"timeout":10,"waitFor":null,"later":1})",
      R"(,"capturedFrom":null,"resultStep":null,"schedule":null,"future":{"x":1})"));
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_FALSE(decoded->capturedFrom.has_value());
  EXPECT_FALSE(decoded->steps[0].selector.has_value());
  EXPECT_FALSE(decoded->schedule.has_value());
  // Absent fields are left out on writing, so a null in the input doesn't survive a round trip.
  auto written = WorkflowFiles::encodeSaved(*decoded);
  EXPECT_EQ(written->find("null"), std::string::npos) << *written;
  EXPECT_EQ(written->find("capturedFrom"), std::string::npos);
  EXPECT_NE(written->find("\"timeout\" : 10.0"), std::string::npos) << *written;
}

TEST(WorkflowFiles, RunLogsAndResultsRoundTrip) {
  WorkflowRunRecord record{*Iso8601::parse("2025-03-01T09:30:00Z"), true, 2,     "read_text",
                           kit::WorkflowRunTrigger::scheduled,      1234, "done"};
  WorkflowRunRecord bare{*Iso8601::parse("2025-03-01T09:31:00Z"), false, {}, {},
                         kit::WorkflowRunTrigger::client,         0,     ""};
  auto written = WorkflowFiles::encodeRuns({record, bare});
  auto decoded = WorkflowFiles::decodeRuns(*written);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(*decoded, (std::vector{record, bare}));
  // The trigger cron is not a known one, and one bad entry refuses the whole log.
  EXPECT_FALSE(WorkflowFiles::decodeRuns(R"([{"at":"2025-03-01T09:30:00Z","succeeded":true,"trigger":"cron",)"
                                         R"("durationMs":1,"text":""}])")
                   .has_value());

  WorkflowRunResult result{"W1", *Iso8601::parse("2025-03-01T09:30:00Z"), false, 3, {}, "text"};
  auto resultBytes = WorkflowFiles::encodeResult(result);
  EXPECT_EQ(*WorkflowFiles::decodeResult(*resultBytes), result);
  EXPECT_EQ(WorkflowFiles::decodeRuns(R"([{"at":"2263-03-01T09:30:00Z","succeeded":true,"trigger":"client",)"
                                      R"("durationMs":1,"text":""}])")
                .error(),
            "[0].at is a date out of range (the dates kept are 1677-09-21T00:12:44Z to 2262-04-11T23:47:16Z): "
            "\"2263-03-01T09:30:00Z\"");
  EXPECT_FALSE(WorkflowFiles::decodeResult(R"({"workflowId":"W1","at":"0000-01-01T00:00:00Z","succeeded":true,)"
                                           R"("text":""})")
                   .has_value());
}

// These are the inclusive ends of the range; the decoding test above refuses one second further
// out on either side.
TEST(WorkflowFiles, TheFirstAndLastSecondsATimePointHoldsRoundTrip) {
  for (const char* date : {"1677-09-21T00:12:44Z", "2262-04-11T23:47:16Z"}) {
    auto decoded = WorkflowFiles::decodeDocument(documentWith(std::string("\"") + date + "\"", kStep));
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(Iso8601::format(decoded->createdAt), date);
    auto again = WorkflowFiles::decodeDocument(*WorkflowFiles::encodeSaved(*decoded));
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(*again, *decoded);
  }
}

}  // namespace
}  // namespace nurlo

namespace nurlo {
namespace {

using Lines = std::vector<std::string>;
using Edit = std::function<std::expected<Lines, WorkflowEditError>(WorkflowDocument&)>;

// The set edit answers several lines, the others one. This makes a one-line edit fit the Edit
// type: its line becomes a list of one, and an error passes through unchanged.
Edit single(std::function<std::expected<std::string, WorkflowEditError>(WorkflowDocument&)> edit) {
  return [edit](WorkflowDocument& document) -> std::expected<Lines, WorkflowEditError> {
    auto line = edit(document);
    if (!line) return std::unexpected(line.error());
    return Lines{*line};
  };
}

// Captures by value because the edit runs later, from the table. The three empty arguments are
// timeout, waitFor and expect, so step, key and value alone decide the outcome.
Edit setKey(int64_t step, std::optional<std::string> key, std::optional<std::string> value) {
  return [=](WorkflowDocument& d) { return d.update(step, key, value, {}, {}, {}); };
}

// Step numbers count from 1. An empty workflow gets its own text even for step 1, not the one
// about a missing number. Move checks its target as well as its source. In the set edit a value
// needs a non-empty key, and a key without a value counts as no change.
TEST(WorkflowDocumentEdits, RefusalsNameTheStepAndChangeNothing) {
  struct Case {
    const char* what;
    size_t stepCount;
    Edit edit;
    std::string text;
  };
  const std::string none = "This workflow has no steps to edit.";
  const std::vector<Case> cases = {
      {"set on no steps", 0, setKey(1, "k", "v"), none},
      {"unset on no steps", 0, single([](auto& d) { return d.removeArgument(1, "k"); }), none},
      {"move on no steps", 0, single([](auto& d) { return d.move(1, 1); }), none},
      {"pin on no steps", 0, single([](auto& d) { return d.pinResult(1); }), none},
      {"delete on no steps", 0, single([](auto& d) { return d.removeStep(1); }), none},
      {"step 0", 2, setKey(0, "k", "v"), "There is no step 0; this workflow has 2 steps."},
      {"one past the last", 2, single([](auto& d) { return d.removeStep(3); }),
       "There is no step 3; this workflow has 2 steps."},
      {"move target past the end", 3, single([](auto& d) { return d.move(1, 4); }),
       "There is no step 4; this workflow has 3 steps."},
      {"unset an absent key", 1, single([](auto& d) { return d.removeArgument(1, "nope"); }),
       "Step 1 has no argument named nope."},
      {"key without value", 1, setKey(1, "k", {}),
       "Nothing to change. Pass key and value, or timeout, waitFor or expect."},
      {"value without key", 1, setKey(1, {}, "v"), "key is required when you pass a value."},
      {"value with an empty key", 1, setKey(1, "", "v"), "key is required when you pass a value."},
      {"nothing at all", 1, setKey(1, {}, {}),
       "Nothing to change. Pass key and value, or timeout, waitFor or expect."},
  };
  for (const Case& c : cases) {
    WorkflowDocument document = withSteps({"A", "B", "C"});
    document.steps.resize(c.stepCount);
    const WorkflowDocument before = document;
    auto result = c.edit(document);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().description(), c.text) << c.what;
    EXPECT_EQ(document, before) << c.what;
  }
}

// The order is key, timeout, waitFor, expect. Five values make four lines, since key and value
// share one. The warning follows the line of an argument whose old value was a redaction mark.
TEST(WorkflowDocumentEdits, TheSetEditAnswersOneLinePerChangeInOrder) {
  struct Case {
    const char* what;
    Edit edit;
    Lines lines;
  };
  const std::string warning =
      "That argument was redacted at recording time. The new value is stored in plain text in the workflow file.";
  const std::vector<Case> cases = {
      {"new key", setKey(1, "mode", "fast"), {"step 1 mode: unset -> fast"}},
      {"empty value", setKey(1, "text", ""), {"step 1 text: hello -> "}},
      {"redacted old value", setKey(1, "password", "hunter2"),
       {"step 1 password: [redacted 3] -> hunter2", warning}},
      {"timeout", [](auto& d) { return d.update(1, {}, {}, 2.5, {}, {}); }, {"step 1 timeout: 10.0s -> 2.5s"}},
      {"cleared waitFor", [](auto& d) { return d.update(1, {}, {}, {}, "", {}); }, {"step 1 waitFor: ready -> none"}},
      {"all five",
       [](auto& d) { return d.update(1, "mode", "slow", -1.0, "window", "done"); },
       {"step 1 mode: unset -> slow", "step 1 timeout: 10.0s -> -1.0s", "step 1 waitFor: ready -> window",
        "step 1 expect: none -> done"}},
  };
  for (const Case& c : cases) {
    WorkflowDocument document = withSteps({"type_text"});
    document.steps[0].arguments = {{"text", "hello"}, {"password", "[redacted 3]"}};
    document.steps[0].waitFor = "ready";
    auto lines = c.edit(document);
    ASSERT_TRUE(lines) << c.what << ": " << lines.error().description();
    EXPECT_EQ(*lines, c.lines) << c.what;
  }

  WorkflowDocument document = withSteps({"type_text"});
  // Empty text means two things: as an argument value it is stored as an empty string, while for
  // waitFor and expect it leaves the field absent.
  ASSERT_TRUE(document.update(1, "text", "", 2.5, "w", ""));
  const WorkflowStep& changed = document.steps[0];
  EXPECT_EQ(changed.arguments.at("text"), "");
  EXPECT_EQ(changed.timeout, 2.5);
  EXPECT_EQ(changed.waitFor, "w");
  EXPECT_EQ(changed.expect, std::nullopt);
}

TEST(WorkflowDocumentEdits, MovePinAndRemoveKeepThePinnedNumber) {
  WorkflowDocument document = withSteps({"A", "B", "C"});
  // Move takes the step out and puts it in at the target position: C from 3 to 1 turns ABC into
  // CAB, and 1 to 3 undoes it. A move onto its own place succeeds and changes nothing.
  EXPECT_EQ(document.move(3, 1), "Moved step 3 (C) to position 1.");
  auto tools = [&] {
    std::string text;
    for (const WorkflowStep& s : document.steps) text += s.tool;
    return text;
  };
  EXPECT_EQ(tools(), "CAB");
  EXPECT_EQ(document.move(1, 3), "Moved step 1 (C) to position 3.");
  EXPECT_EQ(tools(), "ABC");
  EXPECT_EQ(document.move(2, 2), "Moved step 2 (B) to position 2.");
  EXPECT_EQ(tools(), "ABC");

  EXPECT_EQ(document.pinResult(2), "Step 2 (B) is now the result of this workflow.");
  // The pin is a number and doesn't follow its step: with A removed, 2 is now C. With C gone as
  // well it points past the end and still stays 2; resultStepNumber then derives the result as if
  // there were no pin.
  EXPECT_EQ(document.removeStep(1), "Removed step 1 (A). 2 steps left.");
  EXPECT_EQ(document.resultStep, 2);
  EXPECT_EQ(document.removeStep(2), "Removed step 2 (C). 1 steps left.");
  EXPECT_EQ(document.removeStep(1), "Removed step 1 (B). 0 steps left.");
  EXPECT_EQ(document.resultStep, 2);
  EXPECT_EQ(document.pinResult(1).error().description(), "This workflow has no steps to edit.");
}

}  // namespace
}  // namespace nurlo
