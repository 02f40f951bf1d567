/*
 * Turns workflow documents, run records and run results into JSON text and back. For writing, the
 * encode overloads build a JSON value that write lays out, while writePending puts a capture out
 * piece by piece and must match the compact layout of the same document. For reading, read parses
 * the bytes and runs a decoder, which takes members through Reader and throws Unreadable at the
 * first one that does not fit. NotFinite and Unreadable are caught here and reach callers as an
 * empty result, false or a reason text. A new member has to be added to encode, to the streaming
 * code and to the decoder alike.
 */
#include "workflow/workflow_files.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/iso8601.h"
#include "support/json_reader.h"
#include "support/json_text.h"
#include "support/json_text_pieces.h"

namespace nurlo::WorkflowFiles {
namespace {

using nlohmann::json;
using TimePoint = std::chrono::system_clock::time_point;

// ---- writing ----------------------------------------------------------------

struct NotFinite {};

// JSON has no form for NaN or infinity, and the library would write null, which Reader takes for a
// missing member. Throwing refuses the whole encoding instead.
json number(double value) {
  if (!std::isfinite(value)) throw NotFinite{};
  return value;
}

json date(TimePoint time) { return Iso8601::format(time); }

json encode(const WorkflowStep& step) {
  // The arguments object is written even when empty, because decodeStep requires the member.
  json object = {{"tool", step.tool},
                 {"arguments", json::object()},
                 {"coordinateDependent", step.coordinateDependent},
                 {"timeout", number(step.timeout)}};
  for (const auto& [key, value] : step.arguments) object["arguments"][key] = value;
  // Unset optionals are left out rather than written as null; the reader treats both the same.
  if (step.selector) object["selector"] = *step.selector;
  if (step.waitFor) object["waitFor"] = *step.waitFor;
  if (step.expect) object["expect"] = *step.expect;
  return object;
}

json encode(const WorkflowSchedule& schedule) {
  json object = {{"kind", std::string(toString(schedule.kind))}, {"isEnabled", schedule.isEnabled}};
  if (schedule.nextRunAt) object["nextRunAt"] = date(*schedule.nextRunAt);
  if (schedule.lastRunAt) object["lastRunAt"] = date(*schedule.lastRunAt);
  // The one number in a schedule that can be refused, which is why writePending encodes the
  // schedule before it puts anything.
  if (schedule.customInterval) object["customInterval"] = number(*schedule.customInterval);
  return object;
}

json encode(const WorkflowDocument& document) {
  // Made an array explicitly, since a default JSON value is null and a document without steps
  // would then be refused on reading.
  json steps = json::array();
  for (const WorkflowStep& step : document.steps) steps.push_back(encode(step));
  json object = {{"version", document.version},
                 {"id", document.id},
                 {"name", document.name},
                 {"createdAt", date(document.createdAt)},
                 {"steps", std::move(steps)}};
  if (document.capturedFrom) object["capturedFrom"] = *document.capturedFrom;
  if (document.resultStep) object["resultStep"] = *document.resultStep;
  if (document.schedule) object["schedule"] = encode(*document.schedule);
  return object;
}

// Passes nothing through number(), so it does not throw NotFinite and encodeRuns can call it
// without a catch.
json encode(const WorkflowRunRecord& record) {
  json object = {{"at", date(record.at)},
                 {"succeeded", record.succeeded},
                 {"trigger", std::string(toString(record.trigger))},
                 {"durationMs", record.durationMs},
                 {"text", record.text}};
  if (record.stepNumber) object["stepNumber"] = *record.stepNumber;
  if (record.stepTool) object["stepTool"] = *record.stepTool;
  return object;
}

json encode(const WorkflowRunResult& result) {
  json object = {{"workflowId", result.workflowId},
                 {"at", date(result.at)},
                 {"succeeded", result.succeeded},
                 {"text", result.text}};
  if (result.stepNumber) object["stepNumber"] = *result.stepNumber;
  if (result.stepTool) object["stepTool"] = *result.stepTool;
  return object;
}

// ---- streaming a pending capture ----------------------------------------------
// The compact layout of encode(document) written member by member, with the
// keys in the order the JSON object keeps them (byte order).

using Put = std::function<void(std::string_view)>;

void putText(const Put& put, std::string_view text) { JsonText::writeCompactString(text, put); }

// Puts the comma before a key, not after a value, so optional members can be skipped without
// leaving a stray one. The flag belongs to one object: its first key comes out as "id": and the
// next as ,"name": with the comma in front.
void putKey(const Put& put, bool& first, std::string_view key) {
  if (!first) put(",");
  first = false;
  putText(put, key);
  put(":");
}

// The order of the calls is the layout: keys must stay in byte order to match encode(step), which
// is why timeout comes before tool. A new member goes at its sorted place, not at the end.
void putStep(const Put& put, const WorkflowStep& step) {
  bool first = true;
  put("{");
  putKey(put, first, "arguments");
  if (step.arguments.empty()) {
    put("{}");
  } else {
    // The nested object needs its own flag; sharing the outer one would put a comma before its
    // first argument.
    bool firstArgument = true;
    put("{");
    for (const auto& [key, value] : step.arguments) {
      putKey(put, firstArgument, key);
      putText(put, value);
    }
    put("}");
  }
  putKey(put, first, "coordinateDependent");
  put(step.coordinateDependent ? "true" : "false");
  if (step.expect) {
    putKey(put, first, "expect");
    putText(put, *step.expect);
  }
  if (step.selector) {
    putKey(put, first, "selector");
    // Goes through the same conversion and compact layout as encode, so the selector's members
    // need no streaming code of their own.
    put(JsonText::compact(json(*step.selector)));
  }
  putKey(put, first, "timeout");
  // A throw here would come after pieces were already put, so callers must check the timeout
  // beforehand, as writePending does.
  put(JsonText::compact(number(step.timeout)));
  putKey(put, first, "tool");
  putText(put, step.tool);
  if (step.waitFor) {
    putKey(put, first, "waitFor");
    putText(put, *step.waitFor);
  }
  put("}");
}

// Encodes first and lays out second, so a number that is not finite gives none and no partial
// text. Other exceptions pass through.
template <typename Value, typename Layout>
std::optional<std::string> write(const Value& value, Layout layout) {
  try {
    return layout(encode(value));
  } catch (const NotFinite&) {
    return std::nullopt;
  }
}

// ---- reading ----------------------------------------------------------------

struct Unreadable {
  // Returned unchanged by read as the error text, so it has to make sense without further context.
  std::string reason;
};

// One JSON object being read, with the path of it for the reasons we give.
class Reader {
 public:
  // Refuses anything but an object at once, so the lookups below can rely on having one. An empty
  // path means the root of the file.
  Reader(const json& object, std::string path) : object_(object), path_(std::move(path)) {
    if (!object_.is_object()) fail(path_.empty() ? "the file holds no JSON object" : path_ + " is not an object");
  }

  // For these, a missing member and a null one both fail as "is missing"; a value of another type
  // fails with its own reason.
  std::string text(const char* key) const { return required(key, &Reader::asText); }
  bool boolean(const char* key) const { return required(key, &Reader::asBoolean); }
  int64_t integer(const char* key) const { return required(key, &Reader::asInteger); }
  double number(const char* key) const { return required(key, &Reader::asNumber); }
  TimePoint date(const char* key) const { return required(key, &Reader::asDate); }

  // Missing or null gives none, but a value of the wrong type still fails: an optional member may
  // be absent, not malformed.
  std::optional<std::string> optionalText(const char* key) const { return optional(key, &Reader::asText); }
  std::optional<int64_t> optionalInteger(const char* key) const { return optional(key, &Reader::asInteger); }
  std::optional<double> optionalNumber(const char* key) const { return optional(key, &Reader::asNumber); }
  std::optional<TimePoint> optionalDate(const char* key) const { return optional(key, &Reader::asDate); }

  // The member, or none when it is missing or null.
  const json* member(const char* key) const {
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
  }
  const json& requiredMember(const char* key) const {
    const json* value = member(key);
    if (!value) fail(name(key) + " is missing");
    return *value;
  }
  // Builds the place named in reasons: path "steps[2]" and key "tool" give "steps[2].tool", while
  // at the root the key stands alone.
  std::string name(const std::string& key) const { return path_.empty() ? key : path_ + "." + key; }

 private:
  // The conversion is passed as a member function pointer, so presence is checked in one place and
  // each type adds just its own test.
  template <typename T>
  T required(const char* key, T (Reader::*as)(const json&, const std::string&) const) const {
    return (this->*as)(requiredMember(key), name(key));
  }
  template <typename T>
  std::optional<T> optional(const char* key, T (Reader::*as)(const json&, const std::string&) const) const {
    const json* value = member(key);
    if (!value) return std::nullopt;
    return (this->*as)(*value, name(key));
  }

  std::string asText(const json& value, const std::string& where) const {
    if (!value.is_string()) fail(where + " is not a text");
    return value.get<std::string>();
  }
  bool asBoolean(const json& value, const std::string& where) const {
    if (!value.is_boolean()) fail(where + " is not true or false");
    return value.get<bool>();
  }
  // Accepts whole numbers however they are written: 3 and 3.0 both give 3, while 3.5 and "3" are
  // refused.
  int64_t asInteger(const json& value, const std::string& where) const {
    if (value.is_number_integer()) {
      // Values above the signed range are held as unsigned and would wrap to negative in the
      // conversion below, so they are refused first.
      if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
        fail(where + " is too large");
      return value.get<int64_t>();
    }
    if (value.is_number_float()) {
      const double number = value.get<double>();
      // The bound lies a little under 2^63, about 9.22e18, so the cast cannot overflow; a larger
      // value such as 1e19 falls through to the refusal.
      if (number == std::trunc(number) && std::fabs(number) < 9.2e18) return static_cast<int64_t>(number);
    }
    fail(where + " is not a whole number");
  }
  // Whole numbers pass too, so a timeout written as 10 reads as 10.0.
  double asNumber(const json& value, const std::string& where) const {
    if (!value.is_number()) fail(where + " is not a number");
    return value.get<double>();
  }
  TimePoint asDate(const json& value, const std::string& where) const {
    std::string text = asText(value, where);
    auto parsed = Iso8601::parse(text);
    // Told apart from a malformed date so that the reason can name the permitted range instead of
    // the expected form.
    if (!parsed && parsed.error() == Iso8601::DateError::outOfRange) {
      fail(fmt::format("{} is a date out of range (the dates kept are {} to {}): \"{}\"", where,
                       Iso8601::format(Iso8601::kEarliest), Iso8601::format(Iso8601::kLatest), text));
    }
    if (!parsed) fail(where + " is not a date of the form 2025-03-01T09:30:00Z: \"" + text + "\"");
    return *parsed;
  }

  // Being noreturn lets asInteger end in a call to it without returning a value.
  [[noreturn]] static void fail(std::string reason) { throw Unreadable{std::move(reason)}; }

  // Held by reference: the JSON value must outlive the reader. It does, because read keeps the
  // parsed root until the decoder has returned.
  const json& object_;
  std::string path_;
};

// The same refusal for the decode functions, which cannot reach Reader's private one.
[[noreturn]] void fail(std::string reason) { throw Unreadable{std::move(reason)}; }

// No member is required, so {} reads as a selector with nothing set. The values are given by
// position and must keep the order ElementSelector expects.
ElementSelector decodeSelector(const json& value, const std::string& path) {
  Reader reader(value, path);
  return ElementSelector{reader.optionalText("role"), reader.optionalText("title"), reader.optionalText("identifier"),
                         reader.optionalText("bundleId"), reader.optionalText("windowTitle")};
}

WorkflowStep decodeStep(const json& value, const std::string& path) {
  Reader reader(value, path);
  WorkflowStep step;
  step.tool = reader.text("tool");
  if (const json* selector = reader.member("selector"))
    step.selector = decodeSelector(*selector, reader.name("selector"));
  // Read without a Reader because its keys are free, not a fixed set. Each value must be a text; a
  // number under "x" in the first step gives "steps[0].arguments.x is not a text".
  const json& arguments = reader.requiredMember("arguments");
  if (!arguments.is_object()) fail(reader.name("arguments") + " is not an object");
  for (auto it = arguments.begin(); it != arguments.end(); ++it) {
    if (!it->is_string()) fail(reader.name("arguments") + "." + it.key() + " is not a text");
    step.arguments[it.key()] = it->get<std::string>();
  }
  step.coordinateDependent = reader.boolean("coordinateDependent");
  step.timeout = reader.number("timeout");
  step.waitFor = reader.optionalText("waitFor");
  step.expect = reader.optionalText("expect");
  return step;
}

WorkflowSchedule decodeSchedule(const json& value, const std::string& path) {
  Reader reader(value, path);
  WorkflowSchedule schedule;
  std::string kind = reader.text("kind");
  // The text must be one workflowScheduleKindFrom knows; an unknown kind makes the whole document
  // unreadable rather than dropping the schedule.
  auto parsed = kit::workflowScheduleKindFrom(kind);
  if (!parsed) fail(reader.name("kind") + " is no schedule kind: \"" + kind + "\"");
  schedule.kind = *parsed;
  schedule.isEnabled = reader.boolean("isEnabled");
  schedule.nextRunAt = reader.optionalDate("nextRunAt");
  schedule.lastRunAt = reader.optionalDate("lastRunAt");
  schedule.customInterval = reader.optionalNumber("customInterval");
  return schedule;
}

WorkflowDocument decodeDocumentObject(const json& value) {
  Reader reader(value, "");
  WorkflowDocument document;
  // Only a negative version is refused here. One above the current is read like the rest and left
  // in the document for the caller to see.
  document.version = reader.integer("version");
  // The oldest files say 0 and read like 1; no build ever wrote a negative one.
  if (document.version < 0) fail(fmt::format("version {} is negative; versions start at 0", document.version));
  document.id = reader.text("id");
  document.name = reader.text("name");
  document.createdAt = reader.date("createdAt");
  // The list must be there but may be empty. Its index goes into the path, so a reason points at
  // the exact step.
  const json& steps = reader.requiredMember("steps");
  if (!steps.is_array()) fail("steps is not a list");
  for (size_t index = 0; index < steps.size(); ++index)
    document.steps.push_back(decodeStep(steps[index], "steps[" + std::to_string(index) + "]"));
  document.capturedFrom = reader.optionalText("capturedFrom");
  document.resultStep = reader.optionalInteger("resultStep");
  if (const json* schedule = reader.member("schedule")) document.schedule = decodeSchedule(*schedule, "schedule");
  return document;
}

WorkflowRunRecord decodeRun(const json& value, const std::string& path) {
  Reader reader(value, path);
  WorkflowRunRecord record;
  record.at = reader.date("at");
  record.succeeded = reader.boolean("succeeded");
  record.stepNumber = reader.optionalInteger("stepNumber");
  record.stepTool = reader.optionalText("stepTool");
  std::string trigger = reader.text("trigger");
  // As with a schedule's kind, an unknown trigger is refused and not replaced by a default.
  auto parsed = kit::workflowRunTriggerFrom(trigger);
  if (!parsed) fail(reader.name("trigger") + " is no run trigger: \"" + trigger + "\"");
  record.trigger = *parsed;
  record.durationMs = reader.integer("durationMs");
  record.text = reader.text("text");
  return record;
}

WorkflowRunResult decodeResultObject(const json& value) {
  Reader reader(value, "");
  WorkflowRunResult result;
  result.workflowId = reader.text("workflowId");
  result.at = reader.date("at");
  result.succeeded = reader.boolean("succeeded");
  result.stepNumber = reader.optionalInteger("stepNumber");
  result.stepTool = reader.optionalText("stepTool");
  result.text = reader.text("text");
  return result;
}

// The result type follows from what the decoder returns, so one function serves documents, run
// lists and results.
template <typename Decode>
auto read(const std::string& bytes, Decode decode) -> std::expected<decltype(decode(json())), std::string> {
  auto value = JsonReader::read(bytes);
  // Too much nesting gets its own reason; other refusals by the parser are reported as invalid
  // JSON.
  if (!value && value.error() == JsonReader::Refusal::tooDeep) {
    return std::unexpected(tooDeepReason());
  }
  if (!value) return std::unexpected("the file is not valid JSON");
  try {
    return decode(*value);
  } catch (const Unreadable& unreadable) {
    return std::unexpected(unreadable.reason);
  }
}

}  // namespace

// The indented form; none when a step's timeout or the schedule's custom interval is not finite.
std::optional<std::string> encodeSaved(const WorkflowDocument& document) {
  return write(document, [](const json& value) { return JsonText::pretty(value); });
}

std::optional<std::string> encodePending(const WorkflowDocument& document) {
  return write(document, [](const json& value) { return JsonText::compact(value); });
}

// Returns false with nothing put when a number is not finite, so the receiver is not left with
// half a capture. An exception thrown by put itself passes through.
bool writePending(const WorkflowPendingCapture& capture, const std::function<void(std::string_view)>& put) {
  // Supplies the members around the steps; the steps themselves come from capture.steps, and
  // document.steps is not looked at.
  const WorkflowDocument& document = capture.document;
  std::string schedule;
  try {
    // Every number is seen to be finite before anything is put.
    for (const auto& step : capture.steps) number(step->timeout);
    // Encoded here and kept as text, because its custom interval can be refused and the pieces
    // before it could not be taken back.
    if (document.schedule) schedule = JsonText::compact(encode(*document.schedule));
  } catch (const NotFinite&) {
    return false;
  }
  // From here the keys follow byte order, capturedFrom first and version last, as the JSON object
  // would sort them; moving a block would break the match with encodePending.
  bool first = true;
  put("{");
  if (document.capturedFrom) {
    putKey(put, first, "capturedFrom");
    putText(put, *document.capturedFrom);
  }
  putKey(put, first, "createdAt");
  putText(put, Iso8601::format(document.createdAt));
  putKey(put, first, "id");
  putText(put, document.id);
  putKey(put, first, "name");
  putText(put, document.name);
  if (document.resultStep) {
    putKey(put, first, "resultStep");
    put(JsonText::compact(json(*document.resultStep)));
  }
  if (document.schedule) {
    putKey(put, first, "schedule");
    put(schedule);
  }
  putKey(put, first, "steps");
  if (capture.steps.empty()) {
    put("[]");
  } else {
    put("[");
    for (size_t index = 0; index < capture.steps.size(); ++index) {
      if (index > 0) put(",");
      // Each step is reached through a pointer and written straight to put, so the whole list is
      // not gathered into one JSON value first.
      putStep(put, *capture.steps[index]);
    }
    put("]");
  }
  putKey(put, first, "version");
  put(JsonText::compact(json(document.version)));
  put("}");
  return true;
}

std::optional<std::string> encodeRuns(const std::vector<WorkflowRunRecord>& runs) {
  // An explicit array, so that no runs are written as an empty list; null would be refused by
  // decodeRuns.
  json list = json::array();
  for (const WorkflowRunRecord& record : runs) list.push_back(encode(record));
  return JsonText::pretty(list);
}

std::optional<std::string> encodeResult(const WorkflowRunResult& result) {
  return write(result, [](const json& value) { return JsonText::pretty(value); });
}

// Takes the limit from the reader's constant, so the number in the message follows the limit in
// force.
std::string tooDeepReason() {
  return "the file nests more than " + std::to_string(JsonReader::kDeepestOutside) + " levels deep";
}

std::expected<WorkflowDocument, std::string> decodeDocument(const std::string& bytes) {
  return read(bytes, decodeDocumentObject);
}

// All or nothing: one unreadable record fails the whole list, with a reason such as "[3].at is
// missing" for the fourth.
std::expected<std::vector<WorkflowRunRecord>, std::string> decodeRuns(const std::string& bytes) {
  return read(bytes, [](const json& value) {
    // Checked before the loop, because the root here is a list and no Reader looks at it.
    if (!value.is_array()) fail("the file holds no list of runs");
    std::vector<WorkflowRunRecord> runs;
    for (size_t index = 0; index < value.size(); ++index)
      runs.push_back(decodeRun(value[index], fmt::format("[{}]", index)));
    return runs;
  });
}

std::expected<WorkflowRunResult, std::string> decodeResult(const std::string& bytes) {
  return read(bytes, decodeResultObject);
}

}  // namespace nurlo::WorkflowFiles
