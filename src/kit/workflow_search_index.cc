#include "kit/workflow_search_index.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <memory>

#include "support/character_breaks.h"
#include "support/utf16_text.h"

namespace nurlo::kit {
namespace {

// Lower-cased without regard to the user's locale, then composed, so that
// two texts that read the same compare equal character by character.
std::u16string folded(std::string_view text) {
  std::u16string unicode = Utf16Text::lowercased(Utf16Text::fromUtf8(text));
  return Utf16Text::normalized(unicode, Utf16Text::Form::composed).value_or(unicode);
}

std::string utf8(std::u16string_view text) { return Utf16Text::toUtf8(text); }

std::string utf8(std::u16string_view text, int32_t start, int32_t end) {
  return utf8(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

// The user-perceived characters of the text, each as its UTF-8 bytes.
std::vector<std::string> characters(std::u16string_view text) {
  std::vector<std::string> out;
  auto breaks = CharacterBreaks::over(text);
  if (!breaks) {
    for (int32_t at = 0; at < Utf16Text::length(text); at = Utf16Text::moveIndex(text, at, 1))
      out.push_back(utf8(text, at, Utf16Text::moveIndex(text, at, 1)));
    return out;
  }
  int32_t start = 0;
  for (int32_t end = breaks->next(); end != CharacterBreaks::kDone; start = end, end = breaks->next())
    out.push_back(utf8(text, start, end));
  return out;
}

// A character belongs to a word when it starts with a letter or a number.
bool isWordCharacter(const std::string& character) {
  const std::u16string unicode = Utf16Text::fromUtf8(character);
  if (unicode.empty()) return false;
  return (Utf16Text::categoryMask(Utf16Text::codePointAt(unicode, 0)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

std::vector<std::string> characters(std::string_view text) { return characters(Utf16Text::fromUtf8(text)); }

std::string joined(const std::vector<std::string>& characters, size_t from, size_t to) {
  std::string text;
  for (size_t index = from; index < to; ++index) text += characters[index];
  return text;
}

bool startsWith(const std::vector<std::string>& text, const std::vector<std::string>& prefix) {
  return prefix.size() <= text.size() && std::equal(prefix.begin(), prefix.end(), text.begin());
}

// Knuth, Morris and Pratt's search: each character of the text is looked at
// a bounded number of times, however the part repeats itself.
bool contains(const std::vector<std::string>& text, const std::vector<std::string>& part) {
  if (part.empty()) return true;
  std::vector<size_t> fallback(part.size(), 0);
  for (size_t at = 1, matched = 0; at < part.size(); ++at) {
    while (matched > 0 && part[at] != part[matched]) matched = fallback[matched - 1];
    if (part[at] == part[matched]) ++matched;
    fallback[at] = matched;
  }
  size_t matched = 0;
  for (const std::string& character : text) {
    while (matched > 0 && character != part[matched]) matched = fallback[matched - 1];
    if (character == part[matched]) ++matched;
    if (matched == part.size()) return true;
  }
  return false;
}

// All of `part`'s characters occur in `text` in order, taken greedily.
bool containsInOrder(const std::vector<std::string>& text, const std::vector<std::string>& part) {
  size_t next = 0;
  for (const std::string& character : text)
    if (next < part.size() && character == part[next]) ++next;
  return next == part.size();
}

int editBudget(size_t length) { return length < 4 ? 1 : length < 8 ? 2 : 3; }

// The distance of Field::distance, in rows the caller may keep from one
// word to the next.
std::optional<int> bandedDistance(const std::vector<std::string>& from, const std::vector<std::string>& to, int budget,
                                  std::vector<int>& previous, std::vector<int>& current) {
  if (from.empty() || to.empty()) {
    const int length = static_cast<int>(from.empty() ? to.size() : from.size());
    if (length > budget) return std::nullopt;
    return length;
  }
  // A cell further from the diagonal than the budget holds more than the
  // budget: it is taken as just over it, which decides nothing differently.
  const int over = budget + 1;
  const auto capped = [over](int value) { return std::min(value, over); };
  previous.assign(to.size() + 1, over);
  current.assign(to.size() + 1, over);
  for (size_t column = 0; column <= to.size() && column <= static_cast<size_t>(budget); ++column)
    previous[column] = static_cast<int>(column);
  const auto band = static_cast<size_t>(budget);
  for (size_t row = 1; row <= from.size(); ++row) {
    const size_t first = row > band ? row - band : 1;
    const size_t last = std::min(to.size(), row + band);
    // The cell left of the band still holds a value from two rows up.
    current[first - 1] = first == 1 ? capped(static_cast<int>(row)) : over;
    int smallest = current[first - 1];
    for (size_t column = first; column <= last; ++column) {
      const int substitution = previous[column - 1] + (from[row - 1] == to[column - 1] ? 0 : 1);
      current[column] = capped(std::min({previous[column] + 1, current[column - 1] + 1, substitution}));
      smallest = std::min(smallest, current[column]);
    }
    if (smallest > budget) return std::nullopt;
    std::swap(previous, current);
  }
  if (previous[to.size()] > budget) return std::nullopt;
  return previous[to.size()];
}


}  // namespace

WorkflowSearchIndex::Field::Field(const std::vector<std::string>& texts) {
  std::string all;
  for (size_t index = 0; index < texts.size(); ++index) {
    if (index > 0) all += ' ';
    all += texts[index];
  }
  const std::u16string lowered = folded(all);
  blob_ = utf8(lowered);
  blobCharacters_ = characters(lowered);
  size_t start = 0;
  const auto endWord = [&](size_t end) {
    if (end > start) {
      std::string word = joined(blobCharacters_, start, end);
      if (wordSet_.insert(word).second) {
        longestWord_ = std::max(longestWord_, word.size());
        words_.push_back(std::move(word));
        wordCharacters_.emplace_back(blobCharacters_.begin() + static_cast<std::ptrdiff_t>(start),
                                     blobCharacters_.begin() + static_cast<std::ptrdiff_t>(end));
      }
    }
    start = end + 1;
  };
  for (size_t index = 0; index < blobCharacters_.size(); ++index)
    if (!isWordCharacter(blobCharacters_[index])) endWord(index);
  endWord(blobCharacters_.size());
}

WorkflowSearchIndex::Token::Token(std::string text) : text(std::move(text)), characters(kit::characters(this->text)) {}

WorkflowSearchIndex::Query::Query(std::string_view text) {
  for (std::string& token : tokenize(text)) tokens.emplace_back(std::move(token));
}

std::optional<double> WorkflowSearchIndex::Field::score(const Token& token) const {
  if (blob_.empty()) return std::nullopt;
  const std::vector<std::string>& tokenCharacters = token.characters;
  if (token.text.size() <= longestWord_ && wordSet_.contains(token.text)) return 1.0;
  if (tokenCharacters.size() >= 2 && std::any_of(wordCharacters_.begin(), wordCharacters_.end(),
                                                 [&](const auto& word) { return startsWith(word, tokenCharacters); }))
    return 0.9;
  if (contains(blobCharacters_, tokenCharacters)) return 0.8;
  if (tokenCharacters.size() >= 3) {
    std::optional<double> similarity = bestSimilarity(tokenCharacters);
    if (similarity && *similarity >= 0.65) return *similarity * 0.45 + 0.2;
    if (std::any_of(wordCharacters_.begin(), wordCharacters_.end(), [&](const auto& word) {
          return word.size() > tokenCharacters.size() && containsInOrder(word, tokenCharacters);
        }))
      return 0.35;
  }
  return std::nullopt;
}

std::optional<double> WorkflowSearchIndex::Field::bestSimilarity(std::string_view token) const {
  return bestSimilarity(characters(token));
}

std::optional<double> WorkflowSearchIndex::Field::bestSimilarity(const std::vector<std::string>& tokenCharacters) const {
  const int budget = editBudget(tokenCharacters.size());
  double best = 0;
  bool found = false;
  std::vector<int> previous, current;
  for (const auto& word : wordCharacters_) {
    const auto gap = static_cast<long>(word.size()) - static_cast<long>(tokenCharacters.size());
    if (std::labs(gap) > budget) continue;
    std::optional<int> edits = bandedDistance(tokenCharacters, word, budget, previous, current);
    if (!edits) continue;
    const double similarity =
        1.0 - static_cast<double>(*edits) / static_cast<double>(std::max(word.size(), tokenCharacters.size()));
    if (similarity > best) {
      best = similarity;
      found = true;
    }
    if (best == 1.0) break;
  }
  if (!found) return std::nullopt;
  return best;
}

std::optional<int> WorkflowSearchIndex::Field::distance(const std::vector<std::string>& from,
                                                        const std::vector<std::string>& to, int budget) {
  std::vector<int> previous, current;
  return bandedDistance(from, to, budget, previous, current);
}

WorkflowSearchIndex::WorkflowSearchIndex(const std::vector<std::string>& primary,
                                         const std::vector<std::string>& secondary)
    : primary_(primary), secondary_(secondary) {}

std::vector<std::string> WorkflowSearchIndex::tokenize(std::string_view query) {
  const std::u16string lowered = folded(query);
  std::vector<std::string> tokens;
  int32_t start = 0;
  const auto cut = [&](int32_t end) {
    if (end > start) tokens.push_back(utf8(lowered, start, end));
  };
  for (int32_t at = 0; at < Utf16Text::length(lowered);) {
    const char32_t c = Utf16Text::codePointAt(lowered, at);
    const int32_t next = Utf16Text::moveIndex(lowered, at, 1);
    if (c == '\n' || c == '\r' || Utf16Text::isWhiteSpace(c)) {
      cut(at);
      start = next;
    }
    at = next;
  }
  cut(Utf16Text::length(lowered));
  return tokens;
}

std::optional<double> WorkflowSearchIndex::score(const Query& query, bool allowPartial) const {
  const std::vector<Token>& tokens = query.tokens;
  if (tokens.empty()) return 0.0;
  double sum = 0;
  size_t hits = 0;
  for (const Token& token : tokens) {
    const double primaryScore = primary_.score(token).value_or(0);
    double best = primaryScore;
    if (std::optional<double> secondaryScore = secondary_.score(token))
      best = std::max(primaryScore, 0.85 * *secondaryScore);
    if (best > 0) {
      ++hits;
      sum += best;
    }
  }
  const double mean = sum / static_cast<double>(tokens.size());
  if (hits == tokens.size()) return mean;
  if (allowPartial && 2 * hits > tokens.size()) return mean * 0.5;
  return std::nullopt;
}

}  // namespace nurlo::kit
