#include "kit/workflow_search_index.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "support/character_breaks.h"
#include "support/utf16_text.h"
#include "support/utf8_text.h"

namespace nurlo::kit {
namespace {

// Lower-cased without regard to the user's locale, then composed, so that
// two texts that read the same compare equal character by character.
std::u16string folded(std::string_view text) {
  // Most texts are ASCII, which case mapping only lowers from A to Z and
  // composition leaves as it is: ICU is not asked.
  if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::u16string lowered(text.size(), u'\0');
    for (size_t at = 0; at < text.size(); ++at)
      lowered[at] = static_cast<char16_t>(text[at] >= 'A' && text[at] <= 'Z' ? text[at] - 'A' + 'a' : text[at]);
    return lowered;
  }
  std::u16string unicode = Utf16Text::lowercased(Utf16Text::fromUtf8(text));
  return Utf16Text::normalized(unicode, Utf16Text::Form::composed).value_or(unicode);
}

std::string utf8(std::u16string_view text) { return Utf16Text::toUtf8(text); }

// The user-perceived characters of the text, as the UTF-16 offsets where
// each begins, the text's length last.
std::vector<int32_t> characterStarts(std::u16string_view text) {
  std::vector<int32_t> starts{0};
  // In ASCII every character is one unit but a carriage return followed by
  // a line feed: nothing else in it extends or joins a character.
  if (std::ranges::all_of(text, [](char16_t unit) { return unit < 0x80; })) {
    starts.reserve(text.size() + 1);
    for (size_t at = 1; at <= text.size(); ++at)
      if (at == text.size() || text[at - 1] != u'\r' || text[at] != u'\n') starts.push_back(static_cast<int32_t>(at));
    return starts;
  }
  auto breaks = CharacterBreaks::over(text);
  if (!breaks) {
    for (int32_t at = 0; at < Utf16Text::length(text);) starts.push_back(at = Utf16Text::moveIndex(text, at, 1));
    return starts;
  }
  for (int32_t end = breaks->next(); end != CharacterBreaks::kDone; end = breaks->next())
    if (end > starts.back()) starts.push_back(end);
  if (starts.back() != Utf16Text::length(text)) starts.push_back(Utf16Text::length(text));
  return starts;
}

// The user-perceived characters of the text, each as its UTF-8 bytes.
std::vector<std::string> characters(std::u16string_view text) {
  const std::vector<int32_t> starts = characterStarts(text);
  std::vector<std::string> out;
  out.reserve(starts.size() - 1);
  for (size_t index = 0; index + 1 < starts.size(); ++index)
    out.push_back(utf8(text.substr(static_cast<size_t>(starts[index]),
                                   static_cast<size_t>(starts[index + 1] - starts[index]))));
  return out;
}

std::vector<std::string> characters(std::string_view text) { return characters(Utf16Text::fromUtf8(text)); }

// Where the query is cut into tokens (tokenize's test): a character holding
// any such code point is in no token.
bool isTokenBreak(char32_t c) { return c == '\n' || c == '\r' || Utf16Text::isWhiteSpace(c); }

bool isWordCodePoint(char32_t c) { return (Utf16Text::categoryMask(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }

// The same two questions of each ASCII character, asked once.
struct AsciiKinds {
  std::array<bool, 128> word{}, tokenBreak{};
};
const AsciiKinds& asciiKinds() {
  static const AsciiKinds kinds = [] {
    AsciiKinds made;
    for (char32_t c = 0; c < 128; ++c) {
      made.word[c] = isWordCodePoint(c);
      made.tokenBreak[c] = isTokenBreak(c);
    }
    return made;
  }();
  return kinds;
}

bool holdsWhiteSpace(std::u16string_view character) {
  if (character.size() == 1 && character[0] < 128) return asciiKinds().tokenBreak[character[0]];
  for (int32_t at = 0; at < Utf16Text::length(character); at = Utf16Text::moveIndex(character, at, 1))
    if (isTokenBreak(Utf16Text::codePointAt(character, at))) return true;
  return false;
}

// A character belongs to a word when it starts with a letter or a number.
bool isWordCharacter(std::u16string_view text, int32_t start) {
  const char16_t first = text[static_cast<size_t>(start)];
  if (first < 128) return asciiKinds().word[first];
  return isWordCodePoint(Utf16Text::codePointAt(text, start));
}

template <typename Character>
bool startsWith(const std::vector<Character>& text, const std::vector<Character>& prefix) {
  return prefix.size() <= text.size() && std::equal(prefix.begin(), prefix.end(), text.begin());
}

// Knuth, Morris and Pratt's search: each character of a text is looked at a
// bounded number of times, however the part repeats itself. The part's
// table is made once for all the texts it is looked for in.
class PartSearch {
 public:
  explicit PartSearch(const std::vector<char32_t>& part) : part_(part), fallback_(part.size(), 0) {
    for (size_t at = 1, matched = 0; at < part.size(); ++at) {
      while (matched > 0 && part[at] != part[matched]) matched = fallback_[matched - 1];
      if (part[at] == part[matched]) ++matched;
      fallback_[at] = matched;
    }
  }

  bool in(const std::vector<char32_t>& text) const {
    if (part_.empty()) return true;
    size_t matched = 0;
    for (const char32_t character : text) {
      while (matched > 0 && character != part_[matched]) matched = fallback_[matched - 1];
      if (character == part_[matched]) ++matched;
      if (matched == part_.size()) return true;
    }
    return false;
  }

 private:
  const std::vector<char32_t>& part_;
  std::vector<size_t> fallback_;
};

// All of `part`'s characters occur in `text` in order, taken greedily.
template <typename Character>
bool containsInOrder(const std::vector<Character>& text, const std::vector<Character>& part) {
  size_t next = 0;
  for (const Character& character : text)
    if (next < part.size() && character == part[next]) ++next;
  return next == part.size();
}

// A word this similar to a token matches it.
constexpr double kLeastSimilarity = 0.65;

int editBudget(size_t length) { return length < 4 ? 1 : length < 8 ? 2 : 3; }

// The most edits between a token and a word worth counting: within the
// token's budget, and few enough to leave a similarity of at least `least`
// and, when `above` is given, more than it. Below 0 when none is, the
// lengths alone differing by more.
int editsWorthCounting(size_t token, size_t word, double least, std::optional<double> above) {
  const auto longer = static_cast<double>(std::max(word, token));
  const auto similarity = [&](int edits) { return 1.0 - edits / longer; };
  int budget = editBudget(token);
  while (budget >= 0 && (similarity(budget) < least || (above && similarity(budget) <= *above))) --budget;
  return std::labs(static_cast<long>(word) - static_cast<long>(token)) > budget ? -1 : budget;
}

// The distance of Field::distance, in rows the caller may keep from one
// word to the next.
template <typename Character>
std::optional<int> bandedDistance(const std::vector<Character>& from, const std::vector<Character>& to, int budget,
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

WorkflowSearchIndex::Field::Field(const std::vector<std::string>& texts, size_t indexedBytes) {
  // Each text is folded alone and the texts are read joined by line feeds:
  // a character never spans a line feed, so each text's words and runs are
  // what they would be were it the only one.
  std::u16string lowered;
  std::vector<size_t> textEnds;
  size_t room = indexedBytes;
  for (size_t index = 0; index < texts.size(); ++index) {
    std::string_view indexed = texts[index];
    const size_t bound = std::min(kIndexedTextBytes, room);
    if (indexed.size() > bound)
      indexed = indexed.substr(0, Utf8Text::lengthWithoutPartialTail(indexed.substr(0, bound)));
    room -= indexed.size();
    const std::u16string folding = folded(indexed);
    if (index > 0) {
      lowered += u'\n';
      blob_ += ' ';
    }
    lowered += folding;
    blob_ += utf8(folding);
    textEnds.push_back(lowered.size());
  }
  const std::u16string_view text = lowered;
  const std::vector<int32_t> starts = characterStarts(text);
  const size_t count = starts.size() - 1;
  const auto unitsAt = [&](size_t index) {
    return text.substr(static_cast<size_t>(starts[index]), static_cast<size_t>(starts[index + 1] - starts[index]));
  };
  Characters characters;
  characters.reserve(count);
  for (size_t index = 0; index < count; ++index) characters.push_back(characterNumber(unitsAt(index)));

  // Keyed by views into the texts read here: a word or run met again costs
  // no copy.
  std::unordered_map<std::u16string_view, uint32_t> wordNumbers;
  std::unordered_map<std::u32string_view, uint32_t> pieceNumbers;
  const auto span = [&](size_t from, size_t to) {
    return Characters(characters.begin() + static_cast<std::ptrdiff_t>(from),
                      characters.begin() + static_cast<std::ptrdiff_t>(to));
  };
  size_t wordStart = 0, pieceStart = 0, textIndex = 0;
  const auto endWord = [&](size_t end) {
    if (end > wordStart) {
      const std::u16string_view units = text.substr(static_cast<size_t>(starts[wordStart]),
                                                    static_cast<size_t>(starts[end] - starts[wordStart]));
      auto [found, added] = wordNumbers.try_emplace(units, static_cast<uint32_t>(words_.size()));
      if (added) {
        std::string word = utf8(units);
        longestWord_ = std::max(longestWord_, word.size());
        wordSet_.insert(word);
        words_.push_back(std::move(word));
        wordCharacters_.push_back(span(wordStart, end));
      }
      textWords_.push_back(found->second);
    }
    wordStart = end + 1;
  };
  const auto endPiece = [&](size_t end) {
    if (end > pieceStart) {
      const std::u32string_view piece(characters.data() + pieceStart, end - pieceStart);
      auto [found, added] = pieceNumbers.try_emplace(piece, static_cast<uint32_t>(pieces_.size()));
      if (added) pieces_.push_back(span(pieceStart, end));
      textPieces_.push_back(found->second);
    }
    pieceStart = end + 1;
  };
  const auto endText = [&] {
    textWordsEnd_.push_back(static_cast<uint32_t>(textWords_.size()));
    textPiecesEnd_.push_back(static_cast<uint32_t>(textPieces_.size()));
    ++textIndex;
  };
  for (size_t index = 0; index < count; ++index) {
    if (!isWordCharacter(text, starts[index])) endWord(index);
    if (holdsWhiteSpace(unitsAt(index))) endPiece(index);
    // A text ends where the next character begins past it (a line feed
    // ending a text's carriage return is one character with it).
    while (textIndex < textEnds.size() && static_cast<size_t>(starts[index + 1]) > textEnds[textIndex]) endText();
  }
  endWord(count);
  endPiece(count);
  while (textIndex < textEnds.size()) endText();
}

char32_t WorkflowSearchIndex::Field::characterNumber(std::u16string_view units) {
  if (units.size() == 1 && units[0] < 128) {
    asciiSeen_.set(units[0]);
    return units[0];
  }
  if (auto known = alphabet_.find(units); known != alphabet_.end()) return known->second;
  const auto number = static_cast<char32_t>(128 + alphabet_.size());
  alphabet_.emplace(std::u16string(units), number);
  return number;
}

char32_t WorkflowSearchIndex::Field::characterNumberOf(std::u16string_view units) const {
  if (units.size() == 1 && units[0] < 128) return asciiSeen_.test(units[0]) ? units[0] : kAbsent;
  auto known = alphabet_.find(units);
  return known == alphabet_.end() ? kAbsent : known->second;
}

WorkflowSearchIndex::Field::Characters WorkflowSearchIndex::Field::charactersOf(const Token& token) const {
  Characters numbers;
  numbers.reserve(token.units.size());
  for (const std::u16string& units : token.units) numbers.push_back(characterNumberOf(units));
  return numbers;
}

WorkflowSearchIndex::Token::Token(std::string text) : text(std::move(text)), characters(kit::characters(this->text)) {
  units.reserve(characters.size());
  for (const std::string& character : characters) units.push_back(Utf16Text::fromUtf8(character));
}

WorkflowSearchIndex::Query::Query(std::string_view text) {
  for (std::string& token : tokenize(text)) tokens.emplace_back(std::move(token));
}

std::optional<double> WorkflowSearchIndex::Field::score(const Token& token) const {
  if (blob_.empty()) return std::nullopt;
  if (token.text.size() <= longestWord_ && wordSet_.contains(token.text)) return 1.0;
  const Characters tokenCharacters = charactersOf(token);
  // A character the field lacks is in no word or run of it: only edits
  // may still come close.
  const bool allKnown = knowsAll(tokenCharacters);
  if (allKnown && tokenCharacters.size() >= 2 &&
      std::any_of(wordCharacters_.begin(), wordCharacters_.end(),
                  [&](const auto& word) { return startsWith(word, tokenCharacters); }))
    return 0.9;
  if (allKnown) {
    const PartSearch search(tokenCharacters);
    if (std::ranges::any_of(pieces_, [&](const Characters& piece) { return search.in(piece); })) return 0.8;
  }
  if (tokenCharacters.size() >= 3) {
    std::optional<double> similarity = bestSimilarity(tokenCharacters, kLeastSimilarity);
    if (similarity && *similarity >= kLeastSimilarity) return *similarity * 0.45 + 0.2;
    if (allKnown && std::any_of(wordCharacters_.begin(), wordCharacters_.end(), [&](const auto& word) {
          return word.size() > tokenCharacters.size() && containsInOrder(word, tokenCharacters);
        }))
      return 0.35;
  }
  return std::nullopt;
}

bool WorkflowSearchIndex::Field::wordHit(const Token& whole, const Characters& token, bool allKnown, size_t index,
                                         std::vector<int>& previous, std::vector<int>& current) const {
  if (whole.text == words_[index]) return true;
  const Characters& word = wordCharacters_[index];
  if (allKnown && token.size() >= 2 && startsWith(word, token)) return true;
  if (token.size() < 3) return false;
  const int budget = editsWorthCounting(token.size(), word.size(), kLeastSimilarity, std::nullopt);
  if (budget >= 0 && bandedDistance(token, word, budget, previous, current)) return true;
  return allKnown && word.size() > token.size() && containsInOrder(word, token);
}

std::vector<bool> WorkflowSearchIndex::Field::textsMatching(const Query& query) const {
  const size_t texts = textWordsEnd_.size();
  // As score has it, a query without words matches whatever it is asked of.
  if (query.tokens.empty()) return std::vector<bool>(texts, true);
  std::vector<size_t> hits(texts, 0);
  // A token given again counts again, but is looked for once.
  std::unordered_map<std::string_view, size_t> times;
  for (const Token& token : query.tokens) ++times[token.text];
  for (const Token& token : query.tokens) {
    const size_t count = std::exchange(times[token.text], 0);
    if (count == 0) continue;
    // Each word and each run is looked at once for the token, however many
    // texts hold it.
    const Characters characters = charactersOf(token);
    const bool allKnown = knowsAll(characters);
    std::vector<bool> wordHits(words_.size());
    std::vector<int> previous, current;  // the edit distance's rows, kept from word to word
    for (size_t word = 0; word < words_.size(); ++word)
      wordHits[word] = wordHit(token, characters, allKnown, word, previous, current);
    std::vector<bool> pieceHits(pieces_.size());
    if (allKnown) {
      const PartSearch search(characters);
      for (size_t piece = 0; piece < pieces_.size(); ++piece) pieceHits[piece] = search.in(pieces_[piece]);
    }
    for (size_t text = 0, word = 0, piece = 0; text < texts; ++text) {
      bool hit = false;
      for (; word < textWordsEnd_[text]; ++word) hit = hit || wordHits[textWords_[word]];
      for (; piece < textPiecesEnd_[text]; ++piece) hit = hit || pieceHits[textPieces_[piece]];
      if (hit) hits[text] += count;
    }
  }
  std::vector<bool> matching(texts);
  for (size_t text = 0; text < texts; ++text) matching[text] = 2 * hits[text] > query.tokens.size();
  return matching;
}

std::optional<double> WorkflowSearchIndex::Field::bestSimilarity(std::string_view token) const {
  return bestSimilarity(charactersOf(Token(std::string(token))));
}

std::optional<double> WorkflowSearchIndex::Field::bestSimilarity(const std::vector<std::string>& tokenCharacters) const {
  Characters numbers;
  for (const std::string& character : tokenCharacters) numbers.push_back(characterNumberOf(Utf16Text::fromUtf8(character)));
  return bestSimilarity(numbers);
}

std::optional<double> WorkflowSearchIndex::Field::bestSimilarity(const Characters& tokenCharacters, double least) const {
  double best = 0;
  bool found = false;
  std::vector<int> previous, current;
  for (const auto& word : wordCharacters_) {
    // Only a word that could beat the best so far is worth its edits.
    const int budget = editsWorthCounting(tokenCharacters.size(), word.size(), least,
                                          found ? std::optional(best) : std::nullopt);
    if (budget < 0) continue;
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
                                         const std::vector<std::string>& secondary, size_t secondaryBytes)
    : primary_(primary), secondary_(secondary, secondaryBytes) {}

std::vector<std::string> WorkflowSearchIndex::tokenize(std::string_view query) {
  const std::u16string lowered = folded(query);
  std::vector<std::string> tokens;
  int32_t start = 0;
  const auto cut = [&](int32_t end) {
    if (end > start) tokens.push_back(utf8(std::u16string_view(lowered).substr(static_cast<size_t>(start), static_cast<size_t>(end - start))));
  };
  for (int32_t at = 0; at < Utf16Text::length(lowered);) {
    const char32_t c = Utf16Text::codePointAt(lowered, at);
    const int32_t next = Utf16Text::moveIndex(lowered, at, 1);
    if (isTokenBreak(c)) {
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
