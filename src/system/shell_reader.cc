#include "system/shell_reader.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/utf8_text.h"
#include "system/shell_command_words.h"
#include "system/shell_names.h"
#include "system/shell_text.h"
#include "system/shell_word.h"

namespace nurlo::ShellReader {

namespace {

using ShellNames::isAssignment;
using ShellNames::keywords;
using ShellText::isBlank;
using ShellText::utf8;

constexpr std::size_t kStepsPerCharacter = 64;
constexpr std::size_t kBaseSteps = 4096;
// A copy is made and converted, and its words are kept while the reading
// goes deeper, so only a few copies of the whole text fit the allowance.
constexpr std::size_t kStepsPerCopiedCharacter = 16;
// A system call for each place a program is looked for.
constexpr std::size_t kStepsPerPlaceLookedAt = 8;

// The characters of a text being read, and what its readings found out
// about where things end. A reading that meets the same "$((", "$(" or "`"
// again (a "$((" that did not close is read again as a substitution, and so
// is everything in it) knows at once where it ends, and the programs in it,
// already passed on by the first reading, are not passed on again.
struct Source {
  explicit Source(std::u32string text)
      : chars(std::move(text)), unclosed(chars.size() + 1, false), lastE(chars.rfind(U'e')) {}
  std::u32string chars;
  std::vector<bool> unclosed;                         // an arithmetic expression starting here does not close
  std::unordered_map<std::size_t, std::size_t> ends;  // of the substitution opened here
  std::size_t lastE;  // expansion flags that never close run to the end of the text
};

int hexValue(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
  return -1;
}

// Only a "|" the shell sees makes a parenthesised group a set of
// alternatives; a quoted one leaves it glob qualifiers.
bool hasUnquotedBar(const std::u32string& group) {
  char32_t quote = 0;
  for (std::size_t i = 0; i < group.size(); ++i) {
    char32_t c = group[i];
    if (quote) {
      if (c == quote) quote = 0;
      else if (c == U'\\' && quote == U'"') ++i;
    } else if (c == U'\\') {
      ++i;
    } else if (c == U'\'' || c == U'"') {
      quote = c;
    } else if (c == U'|') {
      return true;
    }
  }
  return false;
}

bool isIdentifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

// "2" in 2>file, or zsh's and bash's {name} in {name}>file: the descriptor a
// redirection works on, not a word of the command.
bool isDescriptorWord(const ShellWord& word) {
  if (word.quoted || word.text.empty()) return false;
  if (std::all_of(word.text.begin(), word.text.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
  return word.text.size() > 2 && word.text.front() == '{' && word.text.back() == '}' &&
         isIdentifier(std::string_view(word.text).substr(1, word.text.size() - 2));
}

class Reader {
 public:
  // How far the reading goes: the whole text; a $( ) or <( ) substitution,
  // which ends at its unmatched ")"; or the body of a here-document, where
  // only substitutions count.
  enum class Mode { whole, substitution, heredoc };

  Reader(Source& source, int depth, Mode mode, Reading& reading)
      : source_(source), chars_(source.chars), depth_(depth), mode_(mode), reading_(reading) {}

  // Reads from `begin` and hands over what it found: a reader runs once.
  ShellDecomposition run(std::size_t begin = 0) {
    if (depth_ > kDeepestNesting) endTooDeep();
    if (reading_.ended()) {
      failEnded();
      end_ = chars_.size();
      return std::move(result_);
    }
    if (mode_ == Mode::heredoc) quote_ = Quote::heredoc;
    std::size_t i = begin;
    while (i < chars_.size() && !closed_) {
      if (!reading_.take()) {
        failEnded();
        i = chars_.size();
        break;
      }
      i = step(i);
    }
    end_ = i;
    if (quote_ != Quote::none && quote_ != Quote::heredoc) fail("the command has an unbalanced quote");
    if (escape_) fail("the command ends in a trailing backslash");
    endSimpleCommand();
    if (!sawSubstitution_ && !sawOperator_ && !sawRedirection_ && !result_.failed && mode_ == Mode::whole) {
      auto argv = ShellGuard::simpleArgv(utf8(chars_));
      if (argv && !argv->empty()) result_.argv = std::move(argv);
    }
    return std::move(result_);
  }

  // The index after what was read: after the ")" that closed a substitution.
  std::size_t end() const { return end_; }

 private:
  enum class Quote { none, single, dbl, ansi, heredoc };


  struct PendingHeredoc {
    std::string delimiter;
    bool quoted = false;
    bool stripTabs = false;
  };

  char32_t at(std::size_t i) const { return i < chars_.size() ? chars_[i] : U'\0'; }
  bool atEnd(std::size_t i) const { return i >= chars_.size(); }

  void fail(std::string reason) {
    result_.failed = true;
    result_.reason = std::move(reason);
  }

  // The reading stops here: too deep, or its allowance spent.
  void failEnded() { fail(reading_.reason()); }

  void endTooDeep() {
    reading_.endTooDeep();
    fail(kTooDeep);
  }

  void hide(std::string reason) {
    if (!result_.unseen) result_.unseen = std::move(reason);
  }

  // Takes in what a nested reading found. Passing a program on, up through
  // every level it was found under, is a step as well.
  void absorb(ShellDecomposition&& inner, bool asSubstitution) {
    reading_.take(inner.heads.size());
    auto& heads = asSubstitution ? substitutionHeads_ : result_.heads;
    heads.insert(heads.end(), std::make_move_iterator(inner.heads.begin()), std::make_move_iterator(inner.heads.end()));
    if (inner.failed) fail(inner.reason.value_or(""));
    if (inner.unseen) hide(*inner.unseen);
  }

  void append(char32_t c, bool expands = false) {
    Utf8Text::append(word_.text, c);
    word_.expands = word_.expands || expands;
    started_ = true;
  }

  void flushWord() {
    if (!started_) return;
    if (heredocDelimiter_) {
      pendingHeredocs_.push_back({word_.text, word_.quoted, heredocStripsTabs_});
      heredocDelimiter_ = false;
    }
    if (!redirectTarget_) {
      bool unquoted = !word_.quoted;
      if (unquoted && word_.text == "[[" && onlyKeywords_) inCondition_ = true;
      else if (unquoted && word_.text == "]]") inCondition_ = false;
      onlyKeywords_ = onlyKeywords_ && unquoted && keywords().contains(word_.text);
      words_.push_back(std::move(word_));
    }
    word_ = {};
    started_ = false;
    redirectTarget_ = false;
  }

  void endSimpleCommand() {
    flushWord();
    inCondition_ = false;
    if (mode_ != Mode::heredoc)
      ShellCommandWords::collectHeads(words_, result_, depth_, mode_ == Mode::substitution, reading_);
    result_.heads.insert(result_.heads.end(), substitutionHeads_.begin(), substitutionHeads_.end());
    words_.clear();
    onlyKeywords_ = true;
    programWord_ = false;
    wordsLookedAt_ = 0;
    substitutionHeads_.clear();
  }

  void noteSubstitution() {
    word_.text += "$()";
    started_ = true;
    sawSubstitution_ = true;
  }

  // Reads the substitution whose "(" is at `open` with the same rules as
  // everything else, so quotes, comments and nested parentheses inside it
  // cannot end it early; returns the index after its ")". `depth` is the
  // substitution's own, deeper still inside arithmetic.
  std::size_t parenthesised(std::size_t open, bool inWord, int depth) {
    if (inWord) noteSubstitution();
    if (auto known = source_.ends.find(open); known != source_.ends.end()) return known->second;
    Reader inner(source_, depth, Mode::substitution, reading_);
    absorb(inner.run(open + 1), true);
    if (!reading_.ended()) source_.ends[open] = inner.end();
    return inner.end();
  }
  std::size_t parenthesised(std::size_t open) { return parenthesised(open, true, depth_ + 1); }

  // An arithmetic expression from `from` on, up to its "))" (`close` is
  // ")") or "]" ($[ ]), `depth` levels deep: no comment, here-document or
  // operator counts in it, only the substitutions it holds run. None when
  // the text does not close as arithmetic; "((" then opens two subshells.
  std::optional<std::size_t> arithmetic(std::size_t from, char32_t open, char32_t close, int depth) {
    if (depth > kDeepestNesting) {
      endTooDeep();
      return std::nullopt;
    }
    // Whether it closes depends only on where it starts (`open` follows from
    // the character before `from`).
    if (source_.unclosed[from]) return std::nullopt;
    auto end = arithmeticEnd(from, open, close, depth);
    if (!end && !reading_.ended()) source_.unclosed[from] = true;
    return end;
  }

  std::optional<std::size_t> arithmeticEnd(std::size_t from, char32_t open, char32_t close, int depth) {
    int level = 0;
    std::size_t i = from;
    while (i < chars_.size()) {
      if (!reading_.take()) return std::nullopt;
      char32_t c = chars_[i];
      if (c == U'\\') {
        i += 2;
        continue;
      }
      if (c == U'$' && at(i + 1) == U'(' && !atEnd(i + 1)) {
        if (at(i + 2) == U'(' && !atEnd(i + 2)) {
          if (auto end = arithmetic(i + 3, U'(', U')', depth + 1)) {
            i = *end;
            continue;
          }
        }
        i = parenthesised(i + 1, false, depth + 1);
        continue;
      }
      if (c == U'$' && at(i + 1) == U'[' && !atEnd(i + 1)) {
        auto end = arithmetic(i + 2, U'[', U']', depth + 1);
        if (!end) return std::nullopt;
        i = *end;
        continue;
      }
      if (c == U'`') {
        i = backquoted(i, false, depth + 1);
        continue;
      }
      if (c == U'$' && at(i + 1) == U'{' && at(i + 2) == U'(' && !atEnd(i + 2)) checkExpansionFlags(i + 2);
      if (c == open) {
        ++level;
      } else if (c == close) {
        if (level > 0) {
          --level;
        } else if (close == U']') {
          return i + 1;
        } else {
          if (at(i + 1) != U')' || atEnd(i + 1)) return std::nullopt;
          return i + 2;
        }
      }
      ++i;
    }
    return std::nullopt;
  }

  // A backquoted substitution ends at the next backquote that no backslash
  // escapes; inside it a backslash only escapes "\", "`" and "$".
  std::size_t backquoted(std::size_t open, bool inWord, int depth) {
    if (inWord) noteSubstitution();
    if (auto known = source_.ends.find(open); known != source_.ends.end()) return known->second;
    std::u32string inner;
    std::size_t i = open + 1;
    for (; i < chars_.size() && chars_[i] != U'`' && reading_.take(); ++i) {
      if (chars_[i] == U'\\' && i + 1 < chars_.size()) {
        char32_t next = chars_[i + 1];
        if (next == U'\\' || next == U'`' || next == U'$') {
          inner += next;
          ++i;
          continue;
        }
      }
      inner += chars_[i];
    }
    absorb(read(utf8(inner), depth, reading_), true);
    const std::size_t end = std::min(i + 1, chars_.size());
    if (!reading_.ended()) source_.ends[open] = end;
    return end;
  }
  std::size_t backquoted(std::size_t open) { return backquoted(open, true, depth_ + 1); }

  // The index of the ")" that closes the group opened at `open`, honouring
  // quotes and escapes; none when the group does not close soon enough.
  std::optional<std::size_t> groupEnd(std::size_t open) {
    constexpr std::size_t kLongestGroup = 4096;
    int level = 0;
    char32_t quote = 0;
    for (std::size_t i = open; i < chars_.size() && i < open + kLongestGroup && reading_.take(); ++i) {
      char32_t c = chars_[i];
      if (quote) {
        if (c == quote) quote = 0;
        else if (c == U'\\' && quote == U'"') ++i;
      } else if (c == U'\\') {
        ++i;
      } else if (c == U'\'' || c == U'"') {
        quote = c;
      } else if (c == U'(') {
        ++level;
      } else if (c == U')' && --level == 0) {
        return i;
      }
    }
    return std::nullopt;
  }

  bool wordIsAssignmentPrefix() const {
    if (!started_ || !word_.text.ends_with("=")) return false;
    std::string name = word_.text.substr(0, word_.text.size() - 1);
    if (name.ends_with("+")) name.pop_back();
    return isAssignment(name + "=x");
  }

  // Whether a word of the command so far names a program. Each word is
  // looked at once, however many "(" follow it.
  bool commandHasProgramWord() {
    for (; !programWord_ && wordsLookedAt_ < words_.size(); ++wordsLookedAt_) {
      const std::string& text = words_[wordsLookedAt_].text;
      programWord_ = !keywords().contains(text) && !isAssignment(text);
    }
    return programWord_;
  }

  // A "(" inside or after the words of a command: zsh reads it as part of a
  // pattern, and a final group without "|" as glob qualifiers, some of which
  // (e:...:, +name, oe, o+) run code for every file matched.
  void checkPatternGroup(std::size_t open) {
    bool attached = started_ && !wordIsAssignmentPrefix();
    if (!attached && (started_ || !commandHasProgramWord())) return;
    auto close = groupEnd(open);
    if (!close) {
      hide("a parenthesised pattern is too long to read");
      return;
    }
    std::u32string group = chars_.substr(open + 1, *close - open - 1);
    if (group.empty()) return;  // name() is a function definition
    if (!hasUnquotedBar(group) &&
        (group.find(U'e') != std::u32string::npos || group.find(U'+') != std::u32string::npos)) {
      hide("a glob qualifier can run code (" + utf8(group) + ")");
    }
    if (group.starts_with(U"#q")) hide("a glob qualifier can run code (" + utf8(group) + ")");
    if (attached) word_.expands = true;
  }

  // The flags of ${(flags)...} whose "(" is at `open`; returns the index of
  // their ")".
  std::optional<std::size_t> checkExpansionFlags(std::size_t open) {
    auto close = groupEnd(open);
    // Unclosed, the flags run to the end of the text.
    bool evaluates = close ? std::u32string_view(chars_).substr(open + 1, *close - open - 1).find(U'e') !=
                                 std::u32string_view::npos
                           : source_.lastE != std::u32string::npos && source_.lastE > open;
    if (evaluates) hide("the (e) flag of a parameter expansion runs its value as code");
    return close;
  }

  // ${...}: zsh's (e) flag evaluates the value as shell code.
  std::size_t parameterExpansion(std::size_t dollar) {
    append(U'$');
    append(U'{');
    // Within quotes the quote itself keeps ")" and operators from counting.
    if (quote_ == Quote::none) ++braceLevel_;
    std::size_t i = dollar + 2;
    if (at(i) == U'(' && !atEnd(i)) {
      auto close = checkExpansionFlags(i);
      if (!close) return chars_.size();
      for (std::size_t k = i; k <= *close; ++k) append(chars_[k]);
      return *close + 1;
    }
    return i;
  }

  // $'...': backslash escapes are decoded as the shell does.
  std::size_t ansiEscape(std::size_t backslash) {
    std::size_t i = backslash + 1;
    if (atEnd(i)) {
      escape_ = true;
      return i;
    }
    char32_t c = chars_[i++];
    auto number = [&](int base, int most) {
      char32_t value = 0;
      int digits = 0;
      while (digits < most && !atEnd(i)) {
        int digit = base == 16 ? hexValue(chars_[i]) : (chars_[i] >= U'0' && chars_[i] <= U'7' ? chars_[i] - U'0' : -1);
        if (digit < 0) break;
        value = value * static_cast<char32_t>(base) + static_cast<char32_t>(digit);
        ++digits;
        ++i;
      }
      return std::pair{value, digits};
    };
    switch (c) {
      case U'n': append(U'\n'); break;
      case U't': append(U'\t'); break;
      case U'r': append(U'\r'); break;
      case U'a': append(U'\a'); break;
      case U'b': append(U'\b'); break;
      case U'f': append(U'\f'); break;
      case U'v': append(U'\v'); break;
      case U'e':
      case U'E': append(U'\x1B'); break;
      case U'x':
      case U'u':
      case U'U': {
        auto [value, digits] = number(16, c == U'x' ? 2 : c == U'u' ? 4 : 8);
        if (digits == 0) {
          append(U'\\');
          append(c);
        } else {
          append(value);
        }
        break;
      }
      case U'c':
        // zsh finds the end of the text before it reads the escapes, so
        // "\c" never takes the quote that closes it, nor a backslash.
        if (!atEnd(i) && chars_[i] != U'\'' && chars_[i] != U'\\') append(chars_[i++] & 0x1F);
        break;
      default:
        if (c >= U'0' && c <= U'7') {
          --i;
          append(number(8, 3).first);
        } else if (c == U'\\' || c == U'\'' || c == U'"' || c == U'?') {
          append(c);
        } else {
          append(U'\\');
          append(c);
        }
    }
    word_.quoted = true;
    return i;
  }

  // Reads the bodies of the here-documents announced on the line that ends
  // at `newline`; returns the index after the last body.
  std::size_t heredocBodies(std::size_t newline) {
    std::size_t i = newline + 1;
    for (const auto& heredoc : pendingHeredocs_) {
      std::u32string body;
      while (i < chars_.size()) {
        std::size_t lineEnd = chars_.find(U'\n', i);
        if (lineEnd == std::u32string::npos) lineEnd = chars_.size();
        if (!reading_.take(lineEnd - i + 1)) return chars_.size();
        std::u32string line = chars_.substr(i, lineEnd - i);
        i = std::min(lineEnd + 1, chars_.size());
        std::u32string compared = line;
        if (heredoc.stripTabs) compared.erase(0, compared.find_first_not_of(U'\t'));
        if (utf8(compared) == heredoc.delimiter) break;
        body += line;
        body += U'\n';
      }
      // Only an unquoted delimiter lets the body expand.
      if (!heredoc.quoted) {
        Source text(std::move(body));
        Reader inner(text, depth_ + 1, Mode::heredoc, reading_);
        absorb(inner.run(), false);
      }
    }
    pendingHeredocs_.clear();
    return i;
  }

  std::size_t step(std::size_t i) {
    char32_t c = chars_[i];
    if (escape_) {
      escape_ = false;
      word_.quoted = true;
      // A backslash before a line feed joins the lines: both vanish.
      if (c != U'\n') append(c);
      return i + 1;
    }
    if (quote_ == Quote::ansi) {
      if (c == U'\\') return ansiEscape(i);
      if (c == U'\'') {
        quote_ = Quote::none;
      } else {
        append(c);
      }
      return i + 1;
    }
    if (c == U'\\' && quote_ != Quote::single) {
      escape_ = true;
      return i + 1;
    }
    if (quote_ == Quote::single) {
      if (c == U'\'') {
        quote_ = Quote::none;
      } else {
        append(c);
      }
      return i + 1;
    }
    if (c == U'$' && at(i + 1) == U'(' && at(i + 2) == U'(' && !atEnd(i + 2)) {
      if (auto end = arithmetic(i + 3, U'(', U')', depth_ + 1)) {
        noteSubstitution();
        return *end;
      }
    }
    if (c == U'$' && at(i + 1) == U'[' && !atEnd(i + 1)) {
      if (auto end = arithmetic(i + 2, U'[', U']', depth_ + 1)) {
        noteSubstitution();
        return *end;
      }
    }
    if (c == U'$' && at(i + 1) == U'(' && !atEnd(i + 1)) return parenthesised(i + 1);
    if (c == U'`') return backquoted(i);
    if (c == U'$' && at(i + 1) == U'{' && !atEnd(i + 1)) return parameterExpansion(i);
    if (quote_ == Quote::dbl || quote_ == Quote::heredoc) {
      if (c == U'"' && quote_ == Quote::dbl) {
        quote_ = Quote::none;
      } else {
        append(c);
      }
      return i + 1;
    }
    if (c == U'$' && at(i + 1) == U'\'' && !atEnd(i + 1)) {
      quote_ = Quote::ansi;
      started_ = true;
      word_.quoted = true;
      // What the escapes decode to is not what the plain split would see.
      sawSubstitution_ = true;
      return i + 2;
    }
    if ((c == U'<' || c == U'>' || (c == U'=' && !started_)) && at(i + 1) == U'(' && !atEnd(i + 1)) {
      return parenthesised(i + 1);
    }
    if (c == U'\'' || c == U'"') {
      quote_ = c == U'\'' ? Quote::single : Quote::dbl;
      started_ = true;
      word_.quoted = true;
      return i + 1;
    }
    // Inside ${...} only quotes, substitutions and the closing brace count.
    if (braceLevel_ > 0) {
      if (c == U'}') --braceLevel_;
      append(c);
      return i + 1;
    }
    // A word that begins with "#" begins a comment, up to the line's end.
    if (c == U'#' && !started_) {
      std::size_t lineEnd = chars_.find(U'\n', i);
      if (lineEnd == std::u32string::npos) lineEnd = chars_.size();
      sawOperator_ = true;
      return reading_.take(lineEnd - i) ? lineEnd : chars_.size();
    }
    if ((c == U'{' || c == U'}') && !braceStandsAlone(i)) {
      append(c, true);
      return i + 1;
    }
    // (( ... )) where a command may start is arithmetic.
    if (c == U'(' && at(i + 1) == U'(' && !atEnd(i + 1) && !started_ && !inCondition_ && onlyKeywords_) {
      if (auto end = arithmetic(i + 2, U'(', U')', depth_ + 1)) {
        sawSubstitution_ = true;
        return *end;
      }
    }
    // Inside [[ ... ]] parentheses, "&&", "||", "<" and ">" belong to the
    // condition; nothing in it separates commands or redirects.
    if (inCondition_ && std::u32string_view(U"()&|<>").find(c) != std::u32string_view::npos) {
      append(c);
      return i + 1;
    }
    if (c == U'(') {
      checkPatternGroup(i);
      if (mode_ == Mode::substitution) ++parenLevel_;
    }
    if (c == U')' && mode_ == Mode::substitution) {
      if (parenLevel_ == 0) {
        closed_ = true;
        return i + 1;
      }
      --parenLevel_;
    }
    if (std::u32string_view(U";&|\n(){}").find(c) != std::u32string_view::npos) {
      endSimpleCommand();
      sawOperator_ = true;
      if (c == U'\n' && !pendingHeredocs_.empty()) return heredocBodies(i);
      // zsh reads "&&", "&!", "&|" (both background and disown), "||" and
      // "|&" as one operator: a "!" after them begins the next word.
      char32_t next = at(i + 1);
      bool pair = !atEnd(i + 1) && ((c == U'&' && (next == U'&' || next == U'!' || next == U'|')) ||
                                    (c == U'|' && (next == U'|' || next == U'&')));
      return pair ? i + 2 : i + 1;
    }
    if (c == U'>' || c == U'<') return redirection(i);
    if (isBlank(c)) {
      flushWord();
      return i + 1;
    }
    // Unquoted, these make a pattern (zsh's extended glob adds #, ^ and ~
    // inside a word).
    bool pattern = c == U'*' || c == U'?' || c == U'[' || c == U'^' || (started_ && (c == U'#' || c == U'~'));
    append(c, pattern);
    return i + 1;
  }

  std::size_t redirection(std::size_t i) {
    // A descriptor number (or {name}) written against the operator belongs to it.
    if (started_ && isDescriptorWord(word_)) {
      word_ = {};
      started_ = false;
    }
    flushWord();
    sawRedirection_ = true;
    redirectTarget_ = true;
    std::size_t next = i + 1;
    if (chars_[i] == U'<') {
      std::size_t run = 1;
      while (at(next) == U'<' && !atEnd(next)) ++run, ++next;
      if (run == 2) {
        // A here-document: its delimiter word is next, its body follows the line.
        heredocDelimiter_ = true;
        heredocStripsTabs_ = at(next) == U'-' && !atEnd(next);
        if (heredocStripsTabs_) ++next;
        return next;
      }
      while (!atEnd(next) && (chars_[next] == U'>' || chars_[next] == U'&')) ++next;
      return next;
    }
    while (!atEnd(next) && std::u32string_view(U">&|!").find(chars_[next]) != std::u32string_view::npos) ++next;
    return next;
  }

  // A brace that stands alone is the shell's grouping word; one inside a word
  // is brace expansion, which builds words at run time.
  bool braceStandsAlone(std::size_t i) const {
    if (started_) return false;
    char32_t next = at(i + 1);
    if (atEnd(i + 1) || isBlank(next) || next == U'\n') return true;
    return chars_[i] == U'}' && std::u32string_view(U";&|)\n").find(next) != std::u32string_view::npos;
  }

  Source& source_;
  const std::u32string& chars_;
  int depth_;
  Mode mode_;
  Reading& reading_;
  ShellDecomposition result_;
  std::vector<ShellWord> words_;
  ShellWord word_;
  bool started_ = false;
  bool redirectTarget_ = false;
  bool heredocDelimiter_ = false;
  bool heredocStripsTabs_ = false;
  std::vector<PendingHeredoc> pendingHeredocs_;
  Quote quote_ = Quote::none;
  bool escape_ = false;
  int braceLevel_ = 0;
  int parenLevel_ = 0;
  bool inCondition_ = false;
  // Whether every word of the command so far is an unquoted keyword, so a
  // command may still start: kept as the words come, where asking the words
  // at each "[[" or "((" walked all those before it.
  bool onlyKeywords_ = true;
  bool programWord_ = false;
  std::size_t wordsLookedAt_ = 0;
  bool closed_ = false;
  std::size_t end_ = 0;
  std::vector<std::string> substitutionHeads_;
  bool sawSubstitution_ = false;
  bool sawOperator_ = false;
  bool sawRedirection_ = false;
};

}  // namespace

Reading::Reading(const std::string& text, std::stop_token stop)
    : left_(kStepsPerCharacter * ShellText::codePointCount(text) + kBaseSteps), stop_(std::move(stop)) {}

bool Reading::take(std::size_t steps) {
  if (tooDeep_ || stopped_) return false;
  if (stop_.stop_requested()) {
    stopped_ = true;
    return false;
  }
  if (left_ <= steps) {
    left_ = 0;
    return false;
  }
  left_ -= steps;
  return true;
}

bool Reading::copy(std::size_t characters) { return take(kStepsPerCopiedCharacter * characters); }

const Reading::Program& Reading::program(const std::string& word) {
  static const Program unknown;
  auto known = programs_.find(word);
  if (known != programs_.end()) return known->second;
  // Looked up after a reading too deep as well, for the deny list, so the
  // allowance is spent here directly. A lookup it cannot pay for ends the
  // reading, so what it would have found is never taken as nothing found.
  const std::size_t steps = kStepsPerPlaceLookedAt * (ShellNames::placesLookedAt(word) + 1);
  if (stopped_ || stop_.stop_requested()) {
    stopped_ = true;
    return unknown;
  }
  if (left_ <= steps) {
    left_ = 0;
    return unknown;
  }
  left_ -= steps;
  Program program{ShellNames::resolvedProgram(word)};
  program.shell = program.file && ShellNames::isShellFile(*program.file);
  return programs_.emplace(word, std::move(program)).first->second;
}

ShellDecomposition read(const std::string& text, int depth, Reading& reading) {
  // A command text found in another is read from a copy of its own.
  if (!reading.copy(text.size())) return {.failed = true, .reason = reading.reason()};
  Source source(ShellText::codePoints(text));
  return Reader(source, depth, Reader::Mode::whole, reading).run();
}

ShellDecomposition read(const std::string& text, Reading& reading) {
  Source source(ShellText::codePoints(text));
  ShellDecomposition result = Reader(source, 0, Reader::Mode::whole, reading).run();
  // What a reading cut short concluded on the way is no reason to give.
  if (reading.ended()) {
    result.failed = true;
    result.reason = reading.reason();
  }
  return result;
}

ShellDecomposition read(const std::string& text) {
  Reading reading(text);
  return read(text, reading);
}

}  // namespace nurlo::ShellReader
