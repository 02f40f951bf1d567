#include "audit/audit_redactor.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <nlohmann/json.hpp>

#include "support/json_text.h"

namespace nurlo::AuditRedactor {
namespace {

constexpr std::array<std::string_view, 20> sensitiveKeys = {
    "password", "passwd", "secret", "token", "authorization", "api_key", "apikey", "auth_key", "value", "text",
    "command",  "stdin",  "content", "url", "input",         "query",   "body",   "key",      "credential", "cookie"};

// Argument names that announce a secret wherever they appear in the name
// (newPassword, refresh_token, GITHUB_API_KEY, ssh_private_key_path).
constexpr std::array<std::string_view, 7> secretNameParts = {"password", "passphrase", "secret",    "token",
                                                             "private_key", "api_key", "credential"};

constexpr size_t keptCharacters = 120;

std::string lowerCased(std::string_view text) {
  std::string lower;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(lower);
  return lower;
}

bool isRedactedName(std::string_view key) {
  const std::string lower = lowerCased(key);
  if (std::find(sensitiveKeys.begin(), sensitiveKeys.end(), lower) != sensitiveKeys.end()) return true;
  return std::any_of(secretNameParts.begin(), secretNameParts.end(),
                     [&](std::string_view part) { return lower.find(part) != std::string::npos; });
}

// Byte offsets just past each user-perceived character, in order.
std::vector<size_t> characterEnds(const std::string& text) {
  std::vector<size_t> ends;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  if (U_FAILURE(status) || !breaks) {
    for (size_t i = 1; i <= text.size(); ++i) ends.push_back(i);
    return ends;
  }
  breaks->setText(unicode);
  // Walk UTF-16 boundaries and map each back to a UTF-8 byte offset.
  size_t byte = 0;
  int32_t unit = 0;
  for (int32_t boundary = breaks->next(); boundary != icu::BreakIterator::DONE; boundary = breaks->next()) {
    while (unit < boundary) {
      const UChar32 codePoint = unicode.char32At(unit);
      unit += U16_LENGTH(codePoint);
      byte += static_cast<size_t>(U8_LENGTH(codePoint));
    }
    ends.push_back(std::min(byte, text.size()));
  }
  return ends;
}

// The shortest text that reads back as the same double, always with a
// fractional part or an exponent (5 → "5.0").
std::string numberText(double value) {
  std::array<char, 64> buffer{};
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  if (error != std::errc()) return "[complex]";
  std::string text(buffer.data(), end);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

std::string redacted(const nlohmann::json& value) {
  if (value.is_string()) {
    return "[redacted " + std::to_string(characterEnds(value.get_ref<const std::string&>()).size()) + " chars]";
  }
  return "[redacted]";
}

std::string shown(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case nlohmann::json::value_t::number_integer: return numberText(static_cast<double>(value.get<int64_t>()));
    case nlohmann::json::value_t::number_unsigned: return numberText(static_cast<double>(value.get<uint64_t>()));
    case nlohmann::json::value_t::number_float: return numberText(value.get<double>());
    case nlohmann::json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      const auto ends = characterEnds(text);
      return ends.size() <= keptCharacters ? text : text.substr(0, ends[keptCharacters - 1]);
    }
    default: return "[complex]";
  }
}

}  // namespace

std::string arguments(const std::optional<nlohmann::json>& arguments, std::string_view tool, bool sensitive) {
  if (!arguments) return "{}";
  nlohmann::json summary = nlohmann::json::object();
  if (arguments->is_object()) {
    for (const auto& [key, value] : arguments->items()) {
      summary[key] = (sensitive || isRedactedName(key)) ? redacted(value) : shown(value);
    }
  }
  // The length of a shell command never reaches the log.
  if (tool == "Shell") summary["command"] = "[redacted]";
  try {
    return JsonText::compact(summary);
  } catch (...) {
    return "{}";
  }
}

}  // namespace nurlo::AuditRedactor
