#include "audit/audit_redactor.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <optional>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/character_breaks.h"
#include "support/json_text.h"
#include "support/unicode_text.h"

namespace nurlo::AuditRedactor {
namespace {

// Names whose value is the user's content, kept out of the log as well;
// compared whole after lower-casing.
constexpr std::array<std::string_view, 10> contentKeys = {"value", "text", "command", "stdin", "content",
                                                          "url",   "input", "query",  "body",  "key"};

// Names are compared without regard to case or to separators: the words of a
// name are its runs of letters and digits, split at "-", "_", "." and every
// other ASCII mark, at a capital after a small letter or a digit (userPwd),
// before the last capital of a run followed by a small letter (XAPIKey), and
// between letters and digits (pin2).

// Secret names that count wherever they appear in the name, separators
// dropped (newPassword, refresh_token, GITHUB_API_KEY, ssh-private-key-path).
constexpr std::array<std::string_view, 8> secretNameParts = {"password",   "passphrase", "passwd", "secret",
                                                             "token",      "privatekey", "apikey", "credential"};

// Secret names that count only as whole words, alone or joined (db_pass,
// X-Auth, session_id, simPin), never inside another word (bypass, author,
// spinner, option).
constexpr std::array<std::string_view, 10> secretWords = {"pass",   "pwd",       "auth", "authorization", "bearer",
                                                          "cookie", "sessionid", "otp",  "pin",           "authkey"};
constexpr size_t kLongestSecretWord = 13;  // "authorization"

constexpr size_t keptCharacters = 120;

std::string lowerCased(std::string_view text) { return UnicodeText::lowercased(text); }

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
bool isSeparator(char c) { return static_cast<unsigned char>(c) < 0x80 && !isAsciiLetter(c) && !isAsciiDigit(c); }

// Whether a run of whole words of the name, joined, is one of secretWords.
// Looks only at the last few words at a time, so a name of any length costs
// no more than one pass.
bool hasSecretWord(std::string_view name) {
  std::vector<std::string> recent;  // the last words, newest last, at most kLongestSecretWord letters in all
  std::string word;
  bool found = false;
  const auto endWord = [&] {
    if (word.empty() || found) return;
    recent.push_back(std::move(word));
    word.clear();
    size_t letters = 0;
    for (size_t i = recent.size(); i-- > 0;) letters += recent[i].size();
    while (letters > kLongestSecretWord && recent.size() > 1) {
      letters -= recent.front().size();
      recent.erase(recent.begin());
    }
    // Every run ending with the newest word.
    std::string joined;
    for (size_t i = recent.size(); i-- > 0;) {
      joined.insert(0, recent[i]);
      if (std::ranges::find(secretWords, joined) != secretWords.end()) found = true;
    }
  };
  for (size_t i = 0; i < name.size() && !found; ++i) {
    const char c = name[i];
    if (isSeparator(c)) {
      endWord();
      continue;
    }
    if (!word.empty()) {
      const char previous = name[i - 1];
      const bool next = i + 1 < name.size() && isAsciiLower(name[i + 1]);
      if ((isAsciiUpper(c) && (isAsciiLower(previous) || isAsciiDigit(previous) || (isAsciiUpper(previous) && next))) ||
          (isAsciiDigit(c) != isAsciiDigit(previous) && (isAsciiLetter(c) || isAsciiLetter(previous)))) {
        endWord();
      }
    }
    word += isAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
  }
  endWord();
  return found;
}

// namesSecret() of a name and its lower-cased form.
bool namesSecret(std::string_view name, std::string_view lower) {
  std::string joined;
  joined.reserve(lower.size());
  for (char c : lower) {
    if (!isSeparator(c)) joined += c;
  }
  if (std::ranges::any_of(secretNameParts,
                          [&](std::string_view part) { return joined.find(part) != std::string::npos; })) {
    return true;
  }
  return hasSecretWord(name);
}

bool namesContent(std::string_view, std::string_view lower) {
  return std::find(contentKeys.begin(), contentKeys.end(), lower) != contentKeys.end();
}

bool isRedactedName(std::string_view key) {
  const std::string lower = lowerCased(key);
  return namesContent(key, lower) || namesSecret(key, lower);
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

std::string arguments(const std::optional<nlohmann::json>& arguments, std::string_view tool, bool sensitive,
                      const TakesArgument& takes) {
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
  size_t notTaken = 0;
  if (arguments->is_object()) {
    for (auto member = arguments->begin(); member != arguments->end(); ++member) {
      const std::string& key = member.key();
      if (shell && key == kCommand) continue;
      if (takes && !takes(key)) {
        ++notTaken;
        continue;
      }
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
  if (const size_t more = leftOut + notTaken; more > 0) {
    append("\u2026", fmt::format("[{} more {}]", more, more == 1 ? "argument" : "arguments"));
  }
  text += '}';
  return text;
}

bool namesSecret(std::string_view key) { return namesSecret(key, lowerCased(key)); }

bool namesContent(std::string_view key) { return namesContent(key, lowerCased(key)); }

}  // namespace nurlo::AuditRedactor
