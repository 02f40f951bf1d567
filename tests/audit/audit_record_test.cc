/*
 * Checks how an audit record becomes one line of JSON and is read back. Most tests start from a
 * fully populated record, change a copy, pass it through AuditLine::encode, and then inspect the
 * raw text, parse it as JSON or hand it to AuditLine::decode. Raw text is searched where a parser
 * would hide the difference, as with escapes, spacing and key presence. Decoding yields an
 * optional, so a rejected line shows up as an empty result.
 */
#include "audit/audit_record.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/json_text.h"

namespace nurlo {
namespace {

using nlohmann::json;
using namespace std::chrono;

// Sets all four optional fields but leaves the error, unchanged and withdrawn flags alone, so a
// test that needs one must set it on its own copy. The slashes in target and the non-ASCII letters
// in result are there for the escaping checks.
AuditRecord fullRecord() {
  AuditRecord record;
  record.timestamp = sys_days{2026y / January / 31} + 9h + 15min + 42s;
  record.sessionID = "S-1";
  record.client = "Cursor";
  record.tool = "press_element";
  record.target = "/Applications/Notes.app";
  record.risk = "dataChanging";
  record.arguments = R"({"elementId":"7.0"})";
  record.policy = "confirm";
  record.confirmation = "allowOnce";
  record.result = "Pressed élément ▸ OK";
  record.fallbackUsed = true;
  record.verification = "verified";
  record.durationMs = 1234;
  record.captureId = "cap-9";
  return record;
}

TEST(AuditRecord, LineFields) {
  AuditRecord bare = fullRecord();
  bare.target.reset();
  bare.confirmation.reset();
  bare.verification.reset();
  bare.captureId.reset();
  const std::string line = AuditLine::encode(bare);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(line.find("\": "), std::string::npos) << "no whitespace is added";
  const json object = json::parse(line);
  // The full record sets 14 fields and four were reset, which leaves 10. A flag written while
  // false would raise the count and fail here.
  EXPECT_EQ(object.size(), 10u);
  for (const char* absent : {"target", "confirmation", "verification", "captureId"}) {
    EXPECT_FALSE(object.contains(absent)) << absent;
  }
  EXPECT_EQ(object["timestamp"], "2026-01-31T09:15:42Z");
  EXPECT_TRUE(object["durationMs"].is_number_integer());
  EXPECT_TRUE(object["fallbackUsed"].is_boolean());
  // The redacted arguments stay one string, not a nested object.
  EXPECT_EQ(object["arguments"], R"({"elementId":"7.0"})");
  // Non-ASCII text is written as UTF-8, slashes escaped.
  EXPECT_NE(line.find("élément ▸"), std::string::npos);
  // Searched in the raw line because parsing turns "\/" back into "/", which would hide whether
  // the slash was escaped.
  EXPECT_NE(AuditLine::encode(fullRecord()).find(R"("\/Applications\/Notes.app")"), std::string::npos);
}

// The line is written field by field; it must read exactly as the record's
// value written by the one compact layout, whatever is present.
TEST(AuditRecord, LineIsTheCompactLayoutOfTheRecord) {
  AuditRecord bare = fullRecord();
  bare.target.reset();
  bare.confirmation.reset();
  bare.verification.reset();
  bare.captureId.reset();
  AuditRecord awkward = fullRecord();
  // Mixes short escapes, a control character without one, DEL, and 0xFF, a byte that never occurs
  // in valid UTF-8. The space after each hex escape matters: in "\xffbyte" the b would be read as
  // another hex digit.
  awkward.result = "tab\there \"quoted\" back\\slash\r\n\x01 \x7f bad \xff byte";
  awkward.arguments = "{}";
  awkward.durationMs = -3;
  awkward.fallbackUsed = false;
  AuditRecord failed = fullRecord();
  failed.error = true;
  AuditRecord unchanged = fullRecord();
  unchanged.unchanged = true;
  AuditRecord withdrawn = fullRecord();
  withdrawn.withdrawn = true;
  for (const AuditRecord& record : {fullRecord(), bare, awkward, failed, unchanged, withdrawn, AuditRecord{}}) {
    // Compares strings, not parsed objects, so key order and the choice of escapes must agree too.
    EXPECT_EQ(AuditLine::encode(record), JsonText::compact(json(record)));
  }
}

TEST(AuditRecord, RoundTripsEveryField) {
  // An empty optional never equals a record, so a failed decode fails this check as well.
  EXPECT_EQ(AuditLine::decode(AuditLine::encode(fullRecord())), fullRecord());
  // Only a failed call's line has the error key; lines without it read as
  // calls that did not fail.
  AuditRecord failed = fullRecord();
  failed.error = true;
  EXPECT_NE(AuditLine::encode(failed).find(R"("error":true)"), std::string::npos);
  EXPECT_EQ(AuditLine::encode(fullRecord()).find("\"error\""), std::string::npos);
  EXPECT_EQ(AuditLine::decode(AuditLine::encode(failed)), failed);
  // Likewise a call that changed nothing.
  AuditRecord unchanged = fullRecord();
  unchanged.unchanged = true;
  EXPECT_NE(AuditLine::encode(unchanged).find(R"("unchanged":true)"), std::string::npos);
  EXPECT_EQ(AuditLine::encode(fullRecord()).find("\"unchanged\""), std::string::npos);
  EXPECT_EQ(AuditLine::decode(AuditLine::encode(unchanged)), unchanged);
  // And a call whose question was withdrawn as its client left.
  AuditRecord withdrawn = fullRecord();
  withdrawn.withdrawn = true;
  EXPECT_NE(AuditLine::encode(withdrawn).find(R"("withdrawn":true)"), std::string::npos);
  EXPECT_EQ(AuditLine::encode(fullRecord()).find("\"withdrawn\""), std::string::npos);
  EXPECT_EQ(AuditLine::decode(AuditLine::encode(withdrawn)), withdrawn);
}

// However long its texts, a record's line stays under the bound, still one
// whole record: the over-long texts are cut at a whole character and end in
// "…", and the line says it was cut.
TEST(AuditRecord, LongTextsAreCutToTheLineBound) {
  // Each emoji takes four bytes, 200,000 in all, so a cut at an arbitrary byte could land inside
  // one.
  std::string emoji;
  for (int i = 0; i < 50'000; ++i) emoji += "\xF0\x9F\x98\x80";
  struct Case {
    const char* name;
    std::function<void(AuditRecord&)> change;
  };
  // Sizes grow when written: 200,000 slashes become 400,000 bytes, and 100,000 control characters
  // at six bytes each become 600,000. The bound therefore has to hold for the escaped text, not
  // for the length in memory.
  const std::vector<Case> cases = {
      {"client name", [](AuditRecord& r) { r.client = std::string(200'000, 'c'); }},
      {"tool name", [](AuditRecord& r) { r.tool = std::string(200'000, 't'); }},
      {"slashes, each written as two bytes", [](AuditRecord& r) { r.target = std::string(200'000, '/'); }},
      {"control characters, each written as six", [](AuditRecord& r) { r.result = std::string(100'000, '\x01'); }},
      {"emoji", [&](AuditRecord& r) { r.arguments = emoji; }},
      {"ill-formed bytes", [](AuditRecord& r) { r.sessionID = std::string(100'000, '\xff'); }},
      {"every text at once", [&](AuditRecord& r) {
         for (std::string* text : {&r.sessionID, &r.client, &r.tool, &r.risk, &r.policy, &r.result}) *text = emoji;
         r.arguments = std::string(200'000, '"');
         r.target = r.confirmation = r.verification = r.captureId = std::string(100'000, '\\');
       }},
  };
  for (const auto& c : cases) {
    AuditRecord record = fullRecord();
    c.change(record);
    const std::string line = AuditLine::encode(record);
    EXPECT_LE(line.size(), AuditLine::kMaxLineBytes) << c.name;
    const auto decoded = AuditLine::decode(line);
    // Stops the test here because the checks below dereference the decoded record.
    ASSERT_TRUE(decoded) << c.name;
    EXPECT_TRUE(decoded->truncated) << c.name;
    EXPECT_EQ(decoded->timestamp, record.timestamp) << c.name;
    EXPECT_EQ(decoded->durationMs, record.durationMs) << c.name;
    const auto sameOrCut = [&](const std::string& original, const std::string& written) {
      // A text that needed no cut must come back unchanged, even when another text in the same
      // record was cut.
      if (written == original) return;
      EXPECT_TRUE(written.ends_with("…")) << c.name << ": " << written.substr(0, 80);
      EXPECT_GT(written.size(), 100u) << c.name << ": a cut text keeps a good part of its share";
      // Ill-formed bytes cannot come back as they were, so the prefix check would fail for them.
      if (c.name != std::string("ill-formed bytes")) {
        // The closing "…" is three bytes in UTF-8; what precedes it must be an exact prefix of the
        // original. A written text of 103 bytes has its first 100 compared.
        EXPECT_TRUE(original.starts_with(written.substr(0, written.size() - 3))) << c.name;
      }
    };
    sameOrCut(record.arguments, decoded->arguments);
    sameOrCut(record.client, decoded->client);
    sameOrCut(record.tool, decoded->tool);
    sameOrCut(*record.target, *decoded->target);
    sameOrCut(record.result, decoded->result);
    sameOrCut(record.sessionID, decoded->sessionID);
  }
  // A line at the bound is written whole.
  AuditRecord longest = fullRecord();
  // Emptied first so that the encoded size counts everything except the result. Each 'r' is
  // written as one byte, so filling the remainder lands exactly on the bound, which is itself
  // allowed.
  longest.result.clear();
  longest.result = std::string(AuditLine::kMaxLineBytes - AuditLine::encode(longest).size(), 'r');
  EXPECT_EQ(AuditLine::encode(longest).size(), AuditLine::kMaxLineBytes);
  EXPECT_EQ(AuditLine::decode(AuditLine::encode(longest)), longest);
}

TEST(AuditRecord, DecodingAcceptsAndRejects) {
  const json good = json::parse(AuditLine::encode(fullRecord()));
  struct Case {
    const char* name;
    std::function<void(json&)> change;
    bool decodes;
  };
  // Null and missing both count as absent for optional fields, while a required key must be
  // present with the right type. "+00:00" names the same instant as "Z" but is still refused. The
  // slash case changes nothing because dump() already writes slashes unescaped, unlike the
  // encoder.
  const std::vector<Case> cases = {
      {"optional fields as null", [](json& j) { j["target"] = nullptr; j["captureId"] = nullptr; }, true},
      {"optional fields missing", [](json& j) { j.erase("verification"); j.erase("confirmation"); }, true},
      {"unescaped slash", [](json&) {}, true},
      {"required key missing", [](json& j) { j.erase("policy"); }, false},
      {"fractional seconds", [](json& j) { j["timestamp"] = "2026-01-31T09:15:42.5Z"; }, false},
      {"offset instead of Z", [](json& j) { j["timestamp"] = "2026-01-31T09:15:42+00:00"; }, false},
      {"duration as text", [](json& j) { j["durationMs"] = "12"; }, false},
      {"fallback as text", [](json& j) { j["fallbackUsed"] = "true"; }, false},
      {"arguments as object", [](json& j) { j["arguments"] = json::object(); }, false},
  };
  for (const auto& c : cases) {
    // Each case edits its own copy, so one case's change cannot leak into the next.
    json changed = good;
    c.change(changed);
    EXPECT_EQ(AuditLine::decode(changed.dump()).has_value(), c.decodes) << c.name;
  }
  // A line that breaks off inside a string is not valid JSON and must give an empty result, not a
  // partly filled record.
  EXPECT_FALSE(AuditLine::decode(R"({"timestamp":"2026-01-31T09:15:42Z","sessionID":"S)"));
}

}  // namespace
}  // namespace nurlo
