// Loose matching of workflows by a few typed words: word prefixes, typos and
// abbreviations. The server's workflow_search and the dashboard's filter
// score with this one index, so both find the same workflows. Building a
// field and scoring one token cost time in proportion to the field's text,
// bounded for each text, and the token.
#pragma once

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace nurlo::kit {

class WorkflowSearchIndex {
 public:
  // One word of a query, with its user-perceived characters, each also in
  // UTF-16 as fields know them.
  struct Token {
    explicit Token(std::string text);
    std::string text;
    std::vector<std::string> characters;
    std::vector<std::u16string> units;
  };
  // A query split into tokens once, to be scored against many indexes: a
  // long query costs its length once, not once for each.
  struct Query {
    explicit Query(std::string_view text);
    std::vector<Token> tokens;
  };

  // One group of texts, lower-cased, with its words.
  class Field {
   public:
    // What of each text is indexed: its start, where its words are (a name,
    // a step's sentence, an argument). A client's text of megabytes would
    // otherwise cost every window that lists its workflow seconds at each
    // change.
    static constexpr size_t kIndexedTextBytes = 8 * 1024;
    // What a window's list indexes of all of a flow's steps: one of
    // hundreds of steps, each with such an argument, would cost it as much
    // again at each change.
    static constexpr size_t kIndexedFieldBytes = 64 * 1024;

    // Each text up to kIndexedTextBytes, and the texts in order up to
    // `indexedBytes` in all, each cut before a character it splits; a text
    // past that matches nothing.
    explicit Field(const std::vector<std::string>& texts, size_t indexedBytes = SIZE_MAX);

    // How well one token (which holds no white space: a query is cut there)
    // matches, from 0.35 to 1; none for no match.
    std::optional<double> score(std::string_view token) const { return score(Token(std::string(token))); }
    std::optional<double> score(const Token& token) const;
    // The best 1 - distance / length over the words within the token's edit
    // budget; none when no word comes close enough.
    std::optional<double> bestSimilarity(std::string_view token) const;
    std::optional<double> bestSimilarity(const std::vector<std::string>& tokenCharacters) const;

    // Levenshtein distance between two character lists, or none once it is
    // sure to exceed the budget. Only the cells within the budget of the
    // diagonal are computed, so it costs the length times the budget.
    static std::optional<int> distance(const std::vector<std::string>& from, const std::vector<std::string>& to,
                                       int budget);

    // For each of the texts the field was made of, whether more than half of
    // the query's tokens match it as they would a field of that text alone.
    // It costs the tokens times the field's distinct words and runs, and the
    // tokens times its texts' words and runs.
    std::vector<bool> textsMatching(const Query& query) const;

    const std::string& blob() const { return blob_; }
    const std::vector<std::string>& words() const { return words_; }

    // Equal when the blob and words are; the character lists follow from them.
    bool operator==(const Field& other) const { return blob_ == other.blob_ && words_ == other.words_; }

   private:
    // A character stands for its number in the field's alphabet: a text of
    // hundreds of thousands of characters is compared number by number, not
    // string by string. A token's character the field lacks is kAbsent,
    // equal to none of the field's.
    using Characters = std::vector<char32_t>;
    static constexpr char32_t kAbsent = UINT32_MAX;
    struct UnitsHash {
      using is_transparent = void;
      size_t operator()(std::u16string_view units) const { return std::hash<std::u16string_view>()(units); }
    };
    char32_t characterNumber(std::u16string_view units);
    char32_t characterNumberOf(std::u16string_view units) const;
    Characters charactersOf(const Token& token) const;
    // The best similarity of at least `least`, or none.
    std::optional<double> bestSimilarity(const Characters& token, double least = 0) const;
    // Whether the token matches the word in any of score's ways but a run;
    // `allKnown` is knowsAll(token), asked once for all the words.
    bool wordHit(const Token& whole, const Characters& token, bool allKnown, size_t word, std::vector<int>& previous,
                 std::vector<int>& current) const;
    // Whether every character of a token is in the field's alphabet: one it
    // lacks is in no word or run of it.
    static bool knowsAll(const Characters& token) { return std::ranges::find(token, kAbsent) == token.end(); }

    std::string blob_;
    std::vector<std::string> words_;
    std::unordered_set<std::string> wordSet_;  // the same words, found at once
    size_t longestWord_ = 0;                   // in bytes: a longer token is none of them
    // Characters of one UTF-16 unit below 128 are their own number; the
    // others are numbered from 128 in the order first seen.
    std::unordered_map<std::u16string, char32_t, UnitsHash, std::equal_to<>> alphabet_;
    std::bitset<128> asciiSeen_;
    // The texts' runs between white space, each once, as user-perceived
    // characters: a token holds no white space, so it occurs in the texts
    // exactly when it occurs in one of these, and texts that repeat
    // themselves are searched once.
    std::vector<Characters> pieces_;
    // The words as user-perceived characters, for lengths and edits.
    std::vector<Characters> wordCharacters_;
    // For each text in turn, the numbers of its words and runs: text i's
    // are those before textWordsEnd_[i] and textPiecesEnd_[i].
    std::vector<uint32_t> textWords_, textWordsEnd_;
    std::vector<uint32_t> textPieces_, textPiecesEnd_;
  };

  // The secondary texts indexed up to `secondaryBytes` in all.
  WorkflowSearchIndex(const std::vector<std::string>& primary, const std::vector<std::string>& secondary,
                      size_t secondaryBytes = SIZE_MAX);

  // The query lower-cased and split at white space, empty pieces dropped.
  static std::vector<std::string> tokenize(std::string_view query);

  // The mean token score, the secondary field weighed at 0.85; a query
  // without words scores 0. With allowPartial, more than half of the tokens
  // hitting still scores, at half the mean. None for no match.
  std::optional<double> score(std::string_view query, bool allowPartial) const {
    return score(Query(query), allowPartial);
  }
  std::optional<double> score(const Query& query, bool allowPartial) const;
  bool matches(std::string_view query) const { return score(query, false).has_value(); }

  const Field& primary() const { return primary_; }
  const Field& secondary() const { return secondary_; }

  bool operator==(const WorkflowSearchIndex&) const = default;

 private:
  Field primary_;
  Field secondary_;
};

}  // namespace nurlo::kit
