#include "mcp/cut_message_id.h"

#include <nlohmann/json.hpp>

#include "support/json_reader.h"

namespace nurlo::mcp {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t skipSpace(std::string_view text, size_t at) {
  while (at < text.size() && isSpace(text[at])) ++at;
  return at;
}

// The end of the JSON string starting at `at` (just past its closing quote),
// or npos when it does not close within the text.
size_t endOfString(std::string_view text, size_t at) {
  if (at >= text.size() || text[at] != '"') return std::string_view::npos;
  for (size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') ++i;
    else if (text[i] == '"') return i + 1;
  }
  return std::string_view::npos;
}

// A character a JSON number may hold; which order makes one is left to the
// parser.
bool isNumberCharacter(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The end of the number starting at `at`, or npos when none starts there.
size_t endOfNumber(std::string_view text, size_t at) {
  size_t i = at;
  while (i < text.size() && isNumberCharacter(text[i])) ++i;
  return i > at && i < text.size() ? i : std::string_view::npos;
}

// A string or integer value, parsed; none for anything else or a bad one (a
// request under any other id is refused under null, whatever its length).
std::optional<nlohmann::json> scalar(std::string_view text) {
  auto value = JsonReader::read(text, /*deepest=*/0);
  if (!value || !(value->is_string() || value->is_number_integer() || value->is_number_unsigned())) {
    return std::nullopt;
  }
  return std::move(*value);
}

std::optional<nlohmann::json> fromHead(std::string_view head) {
  size_t at = skipSpace(head, 0);
  if (at >= head.size() || head[at] != '{') return std::nullopt;
  ++at;
  for (;;) {
    at = skipSpace(head, at);
    const size_t keyEnd = endOfString(head, at);
    if (keyEnd == std::string_view::npos) return std::nullopt;
    const std::string_view key = head.substr(at, keyEnd - at);
    at = skipSpace(head, keyEnd);
    if (at >= head.size() || head[at] != ':') return std::nullopt;
    at = skipSpace(head, at + 1);
    const size_t valueEnd = at < head.size() && head[at] == '"' ? endOfString(head, at) : endOfNumber(head, at);
    if (valueEnd == std::string_view::npos) return std::nullopt;
    if (key == "\"id\"") return scalar(head.substr(at, valueEnd - at));
    at = skipSpace(head, valueEnd);
    if (at >= head.size() || head[at] != ',') return std::nullopt;
    ++at;
  }
}

// The string that ends just before `end`: where its opening quote stands, or
// npos. A quote preceded by an odd run of backslashes is escaped.
size_t startOfStringEndingAt(std::string_view text, size_t end) {
  if (end == 0 || text[end - 1] != '"') return std::string_view::npos;
  for (size_t i = end - 1; i-- > 0;) {
    if (text[i] != '"') continue;
    size_t backslashes = 0;
    while (backslashes < i && text[i - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return i;
  }
  return std::string_view::npos;
}

size_t skipSpaceBack(std::string_view text, size_t end) {
  while (end > 0 && isSpace(text[end - 1])) --end;
  return end;
}

std::optional<nlohmann::json> fromTail(std::string_view tail) {
  size_t end = skipSpaceBack(tail, tail.size());
  if (end == 0 || tail[end - 1] != '}') return std::nullopt;
  end = skipSpaceBack(tail, end - 1);
  size_t start;
  if (end > 0 && tail[end - 1] == '"') {
    start = startOfStringEndingAt(tail, end);
  } else {
    start = end;
    while (start > 0 && isNumberCharacter(tail[start - 1])) --start;
    if (start == end) start = std::string_view::npos;
  }
  if (start == std::string_view::npos) return std::nullopt;
  auto value = scalar(tail.substr(start, end - start));
  size_t before = skipSpaceBack(tail, start);
  if (before == 0 || tail[before - 1] != ':') return std::nullopt;
  before = skipSpaceBack(tail, before - 1);
  constexpr std::string_view kKey = "\"id\"";
  if (before < kKey.size() || tail.substr(before - kKey.size(), kKey.size()) != kKey) return std::nullopt;
  // The key itself must not be the end of a longer string ("x\"id\"").
  const size_t keyStart = before - kKey.size();
  if (keyStart > 0 && tail[keyStart - 1] == '\\') return std::nullopt;
  before = skipSpaceBack(tail, keyStart);
  if (before == 0 || tail[before - 1] != ',') return std::nullopt;
  return value;
}

}  // namespace

std::optional<nlohmann::json> cutMessageId(std::string_view head, std::string_view tail) {
  if (auto id = fromHead(head)) return id;
  return fromTail(tail);
}

}  // namespace nurlo::mcp
