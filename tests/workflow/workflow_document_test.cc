// Workflow documents: the derived result step and signature, and the file
// layouts, read all or nothing.
#include "workflow/workflow_document.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "support/file_io.h"
#include "support/iso8601.h"
#include "workflow/workflow_files.h"

namespace nurlo {
namespace {

WorkflowStep step(std::string tool) {
  WorkflowStep s;
  s.tool = std::move(tool);
  return s;
}

WorkflowDocument withSteps(std::initializer_list<const char*> tools, std::optional<int64_t> resultStep = {}) {
  WorkflowDocument document;
  document.id = "W1";
  document.name = "W";
  for (const char* tool : tools) document.steps.push_back(step(tool));
  document.resultStep = resultStep;
  return document;
}

TEST(WorkflowDocument, SignatureLines) {
  WorkflowDocument document = withSteps({"Click"});
  EXPECT_EQ(document.signature(), "Click##");

  WorkflowStep press = step("press_element");
  press.selector = ElementSelector{.role = "AXButton"};
  press.arguments = {{"x", "10"}, {"button", "left"}};
  document.steps.push_back(press);
  EXPECT_EQ(document.signature(), "Click##\npress_element#AXButton||||#button=left,x=10");

  WorkflowStep empty = step("find_element");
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
  auto expected = FileIO::read(std::string(NURLO_TEST_DIR) + "/workflow/fixtures/saved_workflow.json");
  ASSERT_TRUE(expected.has_value());
  auto written = WorkflowFiles::encodeSaved(sample());
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, *expected);

  auto decoded = WorkflowFiles::decodeDocument(*expected);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  WorkflowDocument whole = sample();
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

std::string documentWith(const std::string& createdAt, const std::string& steps, const std::string& extra = "") {
  return R"({"version":1,"id":"A","name":"W","createdAt":)" + createdAt + R"(,"steps":[)" + steps + "]" + extra + "}";
}

TEST(WorkflowFiles, DecodingFailsForTheWholeFile) {
  struct Case {
    std::string bytes;
    const char* reasonPart;
  };
  const Case cases[] = {
      {documentWith("\"01/03/2025 09:30\"", kStep), "createdAt"},
      {documentWith("\"2025-03-01T09:30:00\"", kStep), "createdAt"},
      {documentWith("\"2025-03-01T09:30:00+01:00\"", kStep), "createdAt"},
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

TEST(WorkflowFiles, NullReadsAsAbsentAndUnknownKeysAreIgnored) {
  auto decoded = WorkflowFiles::decodeDocument(documentWith(
      "\"2025-03-01T09:30:00Z\"",
      R"({"tool":"Click","selector":null,"arguments":{},"coordinateDependent":false,"timeout":10,"waitFor":null,"later":1})",
      R"(,"capturedFrom":null,"resultStep":null,"schedule":null,"future":{"x":1})"));
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_FALSE(decoded->capturedFrom.has_value());
  EXPECT_FALSE(decoded->steps[0].selector.has_value());
  EXPECT_FALSE(decoded->schedule.has_value());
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
  EXPECT_FALSE(WorkflowFiles::decodeRuns(R"([{"at":"2025-03-01T09:30:00Z","succeeded":true,"trigger":"cron",)"
                                         R"("durationMs":1,"text":""}])")
                   .has_value());

  WorkflowRunResult result{"W1", *Iso8601::parse("2025-03-01T09:30:00Z"), false, 3, {}, "text"};
  auto resultBytes = WorkflowFiles::encodeResult(result);
  EXPECT_EQ(*WorkflowFiles::decodeResult(*resultBytes), result);
}

}  // namespace
}  // namespace nurlo
