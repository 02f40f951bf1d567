/*
 * Collects the matches of five fixed patterns from a text, one pattern after another, into one
 * list. The text is turned into UTF-16 for ICU, and each match is trimmed, filtered and turned
 * back into UTF-8. The list and the set of lowercased facts are shared by all patterns, so an
 * earlier pattern's finds use up places and block repeats from later ones.
 */
#include "testing/pattern_facts.h"

#include <memory>
#include <set>
#include <stdexcept>

#include "support/icu_i18n_library.h"
#include "support/unicode_text.h"
#include "support/utf16_text.h"

namespace nurlo::testing {

namespace {

std::u16string_view trimmed(std::u16string_view text) {
  using namespace Utf16Text;
  // Steps by code point, so a surrogate pair is removed whole.
  while (!text.empty() && isWhiteSpace(codePointAt(text, 0)))
    text.remove_prefix(static_cast<size_t>(moveIndex(text, 0, 1)));
  while (!text.empty() && isWhiteSpace(codePointAt(text, length(text) - 1)))
    text.remove_suffix(static_cast<size_t>(length(text) - moveIndex(text, length(text), -1)));
  return text;
}

}  // namespace

std::vector<std::string> patternFacts(const std::string& text) {
  static const char* const kPatterns[] = {
      R"(https?://[^\s]+)",
      R"([A-Z0-9._%+\-]+@[A-Z0-9.\-]+\.[A-Z]{2,})",
      R"(\b(?:\d{1,3}\.){3}\d{1,3}\b)",
      R"(\b(?:[a-z0-9](?:[a-z0-9\-]{0,61}[a-z0-9])?\.)+(?:com|net|org|app|dev|io|edu|gov|info|biz)\b)",
      R"(\b[a-f0-9]{12,64}\b)",
  };
  const auto& icu = IcuI18nLibrary::shared();
  if (!icu) throw std::runtime_error(icu.error());
  const std::u16string unicode = Utf16Text::fromUtf8(text);
  std::vector<std::string> facts;
  std::set<std::string> taken;
  for (const char* pattern : kPatterns) {
    // ICU calls do nothing once the status holds a failure, so a pattern that fails to open falls
    // through to the check after the loop.
    UErrorCode status = U_ZERO_ERROR;
    const std::u16string expression = Utf16Text::fromUtf8(pattern);
    std::unique_ptr<URegularExpression, decltype(icu->regexClose)> matcher(
        icu->regexOpen(expression.data(), Utf16Text::length(expression), UREGEX_CASE_INSENSITIVE, nullptr, &status),
        icu->regexClose);
    // ICU searches this buffer in place without copying it, so it must stay unchanged while the
    // matcher is used.
    icu->regexSetText(matcher.get(), unicode.data(), Utf16Text::length(unicode), &status);
    while (facts.size() < 48 && icu->regexFindNext(matcher.get(), &status) && U_SUCCESS(status)) {
      const int32_t start = icu->regexStart(matcher.get(), 0, &status);
      const int32_t end = icu->regexEnd(matcher.get(), 0, &status);
      const std::u16string_view found =
          trimmed(std::u16string_view(unicode).substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
      const std::string fact = Utf16Text::toUtf8(found);
      const int32_t length = Utf16Text::codePointCount(found);
      if (length < 4 || length > 80 || fact.find("MIIB") != std::string::npos) continue;
      const std::string lower = UnicodeText::lowercased(fact);
      // The first spelling wins: after "Example.com", a later "example.com" is dropped.
      if (lower.find("dkim") != std::string::npos || !taken.insert(lower).second) continue;
      facts.push_back(fact);
    }
    if (U_FAILURE(status)) throw std::runtime_error("the pattern " + std::string(pattern) + " failed");
  }
  return facts;
}

}  // namespace nurlo::testing
