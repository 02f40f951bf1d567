#include "audit/audit_redactor.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <optional>
#include <memory>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>

#include "support/character_breaks.h"
#include "support/json_text.h"
#include "support/unicode_text.h"

namespace nurlo::AuditRedactor {
namespace {

// Names whose value is a secret.
constexpr std::array<std::string_view, 10> secretKeys = {"password", "passwd",  "secret",   "token",      "authorization",
                                                         "api_key",  "apikey",  "auth_key", "credential", "cookie"};

// Names whose value is the user's content, kept out of the log as well.
constexpr std::array<std::string_view, 10> contentKeys = {"value", "text", "command", "stdin", "content",
                                                          "url",   "input", "query",  "body",  "key"};

// Argument names that announce a secret wherever they appear in the name
// (newPassword, refresh_token, GITHUB_API_KEY, ssh_private_key_path).
constexpr std::array<std::string_view, 7> secretNameParts = {"password", "passphrase", "secret",    "token",
                                                             "private_key", "api_key", "credential"};

constexpr size_t keptCharacters = 120;

std::string lowerCased(std::string_view text) { return UnicodeText::lowercased(text); }

// namesSecret() of a name lower-cased already.
bool lowerNamesSecret(std::string_view lower) {
  if (std::find(secretKeys.begin(), secretKeys.end(), lower) != secretKeys.end()) return true;
  return std::any_of(secretNameParts.begin(), secretNameParts.end(),
                     [&](std::string_view part) { return lower.find(part) != std::string_view::npos; });
}

bool isRedactedName(std::string_view key) {
  const std::string lower = lowerCased(key);
  return std::find(contentKeys.begin(), contentKeys.end(), lower) != contentKeys.end() || lowerNamesSecret(lower);
}

// Counts user-perceived characters in one pass over the UTF-8 bytes, with no
// copy of the text: between two ASCII bytes there is always a boundary
// (except CR LF), so only the rest is asked of the break iterator, which reads
// the bytes in place. Stops once `limit` characters are counted and returns
// the count and the byte offset just past the last one counted.
struct CharacterScan {
  size_t count = 0;
  size_t end = 0;
};

CharacterScan scanCharacters(std::string_view text, size_t limit) {
  CharacterScan scan;
  std::optional<CharacterBreaks> breaks;
  bool iteratorTried = false;
  const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
  // Without an iterator, or beyond what it can address, a code point stands
  // for a character.
  const auto nextCodePoint = [&](size_t at) {
    do ++at;
    while (at < text.size() && (byte(at) & 0xC0) == 0x80);
    return at;
  };
  size_t at = 0;
  while (at < text.size() && scan.count < limit) {
    const bool nextIsAscii = at + 1 >= text.size() || byte(at + 1) < 0x80;
    if (byte(at) < 0x80 && nextIsAscii) {
      at += (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ? 2 : 1;
    } else {
      if (!iteratorTried) {
        iteratorTried = true;
        breaks = CharacterBreaks::overUtf8(text);
      }
      if (!breaks || at >= static_cast<size_t>(INT32_MAX)) {
        at = nextCodePoint(at);
      } else {
        const int32_t next = breaks->following(static_cast<int32_t>(at));
        at = next == CharacterBreaks::kDone ? text.size() : std::max(static_cast<size_t>(next), at + 1);
      }
    }
    ++scan.count;
  }
  scan.end = std::min(at, text.size());
  return scan;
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
    const auto& text = value.get_ref<const std::string&>();
    return "[redacted " + std::to_string(scanCharacters(text, text.size()).count) + " chars]";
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
      return text.substr(0, scanCharacters(text, keptCharacters).end);
    }
    default: return "[complex]";
  }
}

}  // namespace

std::string arguments(const std::optional<nlohmann::json>& arguments, std::string_view tool, bool sensitive) {
  if (!arguments) return "{}";
  // An object of texts written as compact() writes one, without building it:
  // every tool call's audit line carries one.
  std::string text = "{";
  const auto append = [&](std::string_view key, std::string_view value) {
    if (text.size() > 1) text += ',';
    JsonText::appendCompactString(text, key);
    text += ':';
    JsonText::appendCompactString(text, value);
  };
  // The length of a shell command never reaches the log. Its entry goes
  // first, so no bound leaves it out; the order of keys means nothing.
  constexpr std::string_view kCommand = "command";
  const bool shell = tool == "Shell";
  if (shell) append(kCommand, "[redacted]");
  // Room kept for the last entry that counts what was left out.
  constexpr size_t kCountRoom = 64;
  size_t leftOut = 0;
  if (arguments->is_object()) {
    for (auto member = arguments->begin(); member != arguments->end(); ++member) {
      const std::string& key = member.key();
      if (shell && key == kCommand) continue;
      if (leftOut > 0) {
        ++leftOut;
        continue;
      }
      const size_t before = text.size();
      append(std::string_view(key).substr(0, scanCharacters(key, keptCharacters).end),
             (sensitive || isRedactedName(key)) ? redacted(*member) : shown(*member));
      if (text.size() + kCountRoom > kMaxSummaryBytes) {
        text.resize(before);
        leftOut = 1;
      }
    }
  }
  if (leftOut > 0) append("\u2026", "[" + std::to_string(leftOut) + " more arguments]");
  text += '}';
  return text;
}

bool namesSecret(std::string_view key) { return lowerNamesSecret(lowerCased(key)); }

}  // namespace nurlo::AuditRedactor
