#include "system/shell_guard.h"

#include <algorithm>
#include <set>
#include <string_view>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "server/server_config.h"

namespace nurlo::ShellGuard {

namespace {

// Programs that start another program named among their arguments. zsh's
// precommand modifiers (builtin, noglob, nocorrect, "-") belong here too:
// they only change how the next word runs.
const std::set<std::string>& wrappers() {
  static const std::set<std::string> names = {
      "env",   "sudo",   "doas",   "nohup", "nice",    "time",  "timeout", "xargs",   "command",
      "exec",  "sh",     "bash",   "zsh",   "dash",    "ksh",   "fish",    "script",  "stdbuf",
      "setsid", "watch", "sudo-rs", "builtin", "noglob", "nocorrect", "-", "repeat", "coproc"};
  return names;
}

// Wrappers whose first plain argument is not the program: the duration of
// timeout, the count of zsh's repeat.
const std::set<std::string>& wrappersWithOneArgument() {
  static const std::set<std::string> names = {"timeout", "repeat"};
  return names;
}

const std::set<std::string>& shells() {
  static const std::set<std::string> names = {"sh", "bash", "zsh", "dash", "ksh", "fish"};
  return names;
}

const std::set<std::string>& keywords() {
  static const std::set<std::string> words = {"if",    "then",   "else",     "elif", "fi", "do", "done",
                                              "while", "until",  "for",      "case", "esac", "select",
                                              "function", "!",   "{",        "}",    "(",  ")",  "[[", "]]",
                                              "foreach", "end"};
  return words;
}

constexpr const char* kAppleScriptPatterns[] = {
    "do shell script", "do script",     "run script", "system attribute", "nstask", "nsapplescript",
    "current application's nstask", "objc."};

// Nesting of substitutions and `sh -c` strings deeper than this is refused
// rather than followed.
constexpr int kDeepestNesting = 32;

std::string lowercased(const std::string& text) {
  std::string out;
  icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::u32string codePoints(const std::string& text) {
  std::u32string points;
  int32_t at = 0;
  int32_t length = static_cast<int32_t>(text.size());
  while (at < length) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), at, length, c);
    points.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return points;
}

std::string utf8(const std::u32string& points) {
  std::string out;
  for (char32_t c : points) {
    icu::UnicodeString(static_cast<UChar32>(c)).toUTF8String(out);
  }
  return out;
}

bool isWhiteSpace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool isLetterOrNumber(char32_t c) {
  int8_t type = u_charType(static_cast<UChar32>(c));
  switch (type) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

bool isAssignment(const std::string& word) {
  if (word.empty() || word.front() == '-') return false;
  auto equals = word.find('=');
  if (equals == std::string::npos || equals == 0) return false;
  std::u32string name = codePoints(word.substr(0, equals));
  return std::all_of(name.begin(), name.end(), [](char32_t c) { return c == U'_' || isLetterOrNumber(c); });
}

// A word as the shell will see it, and whether an unquoted part of it is a
// pattern or brace expansion, which makes the program it names unknowable.
struct Word {
  std::string text;
  bool expands = false;
};

// A shell's option word that carries -c among flags taking no argument
// (-c, -lc, -ec, ...): the next word is a command text.
bool isCommandStringOption(const std::string& word) {
  if (word.size() < 2 || word[0] != '-') return false;
  bool sawC = false;
  for (char c : word.substr(1)) {
    if (c == 'c' && !sawC) {
      sawC = true;
    } else if (std::string_view("lexuvfi").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return sawC;
}

ShellDecomposition decomposeAt(const std::string& command, int depth);

class Decomposer {
 public:
  Decomposer(const std::string& command, int depth) : text_(command), chars_(codePoints(command)), depth_(depth) {}

  ShellDecomposition run() {
    if (depth_ > kDeepestNesting) {
      fail("the command nests too deeply");
      return result_;
    }
    std::size_t i = 0;
    while (i < chars_.size()) i = step(i);
    if (quote_ != Quote::none) fail("the command has an unbalanced quote");
    if (escape_) fail("the command ends in a trailing backslash");
    endSimpleCommand();
    if (!sawSubstitution_ && !sawOperator_ && !sawRedirection_ && !result_.failed) {
      auto argv = simpleArgv(text_);
      if (argv && !argv->empty()) result_.argv = std::move(argv);
    }
    return result_;
  }

 private:
  enum class Quote { none, single, dbl };

  char32_t at(std::size_t i) const { return i < chars_.size() ? chars_[i] : U'\0'; }
  bool atEnd(std::size_t i) const { return i >= chars_.size(); }

  void fail(std::string reason) {
    result_.failed = true;
    result_.reason = std::move(reason);
  }

  void append(char32_t c, bool expands = false) {
    word_.text += utf8(std::u32string(1, c));
    word_.expands = word_.expands || expands;
    started_ = true;
  }

  void flushWord() {
    if (!started_) return;
    if (!redirectTarget_) words_.push_back(std::move(word_));
    word_ = {};
    started_ = false;
    redirectTarget_ = false;
  }

  void endSimpleCommand() {
    flushWord();
    collectHeads(words_);
    result_.heads.insert(result_.heads.end(), substitutionHeads_.begin(), substitutionHeads_.end());
    words_.clear();
    substitutionHeads_.clear();
  }

  void substitute(const std::u32string& inner) {
    ShellDecomposition nested = decomposeAt(utf8(inner), depth_ + 1);
    substitutionHeads_.insert(substitutionHeads_.end(), nested.heads.begin(), nested.heads.end());
    if (nested.failed) fail(nested.reason.value_or(""));
    word_.text += "$()";
    started_ = true;
    sawSubstitution_ = true;
  }

  // Reads a parenthesised substitution whose "(" is at `open`; returns the
  // index after its ")".
  std::size_t parenthesised(std::size_t open) {
    int level = 1;
    std::size_t i = open + 1;
    for (; i < chars_.size(); ++i) {
      if (chars_[i] == U'(') ++level;
      if (chars_[i] == U')' && --level == 0) break;
    }
    substitute(chars_.substr(open + 1, std::min(i, chars_.size()) - open - 1));
    return std::min(i + 1, chars_.size());
  }

  // A brace that stands alone is the shell's grouping word; one inside a word
  // is brace expansion, which builds words at run time.
  bool braceStandsAlone(std::size_t i) const {
    if (started_) return false;
    char32_t next = at(i + 1);
    if (atEnd(i + 1) || isWhiteSpace(next)) return true;
    return chars_[i] == U'}' && std::u32string_view(U";&|)\n").find(next) != std::u32string_view::npos;
  }

  std::size_t step(std::size_t i) {
    char32_t c = chars_[i];
    if (escape_) {
      escape_ = false;
      // A backslash before a line feed joins the lines: both vanish.
      if (c != U'\n') append(c);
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
    if (c == U'$' && at(i + 1) == U'(' && !atEnd(i + 1)) return parenthesised(i + 1);
    if (c == U'`') {
      std::size_t close = chars_.find(U'`', i + 1);
      std::size_t end = close == std::u32string::npos ? chars_.size() : close;
      substitute(chars_.substr(i + 1, end - i - 1));
      return std::min(end + 1, chars_.size());
    }
    if (quote_ == Quote::dbl) {
      if (c == U'"') {
        quote_ = Quote::none;
      } else {
        append(c);
      }
      return i + 1;
    }
    if ((c == U'<' || c == U'>') && at(i + 1) == U'(' && !atEnd(i + 1)) return parenthesised(i + 1);
    if (c == U'\'' || c == U'"') {
      quote_ = c == U'\'' ? Quote::single : Quote::dbl;
      started_ = true;
      return i + 1;
    }
    if ((c == U'{' || c == U'}') && !braceStandsAlone(i)) {
      append(c, true);
      return i + 1;
    }
    if (std::u32string_view(U";&|\n(){}").find(c) != std::u32string_view::npos) {
      endSimpleCommand();
      sawOperator_ = true;
      return i + 1;
    }
    if (c == U'>' || c == U'<') {
      flushWord();
      std::size_t next = i + 1;
      while (!atEnd(next) && (chars_[next] == U'>' || chars_[next] == U'&')) ++next;
      redirectTarget_ = true;
      sawRedirection_ = true;
      return next;
    }
    if (isWhiteSpace(c)) {
      flushWord();
      return i + 1;
    }
    append(c, c == U'*' || c == U'?' || c == U'[');
    return i + 1;
  }

  void collectHeads(const std::vector<Word>& words) {
    std::size_t i = 0;
    while (i < words.size() && isAssignment(words[i].text)) ++i;
    for (; i < words.size(); ++i) {
      const Word& word = words[i];
      if (word.text.empty() || keywords().contains(word.text)) continue;
      if (word.text.find('$') != std::string::npos) {
        fail("the program name is built from a variable (" + word.text + ")");
        return;
      }
      if (lowercased(word.text) == "eval") {
        fail("eval builds its command at run time");
        return;
      }
      // "[" alone is the test command; any other pattern could match any program.
      if (word.expands && word.text != "[") {
        fail("the program name is built from a pattern (" + word.text + ")");
        return;
      }
      result_.heads.push_back(word.text);
      std::string name = programName(word.text);
      if (!wrappers().contains(name)) return;
      if (i + 1 >= words.size()) return;
      const std::string& next = words[i + 1].text;
      if (shells().contains(name) && isCommandStringOption(next)) {
        if (i + 2 < words.size()) {
          ShellDecomposition inner = decomposeAt(words[i + 2].text, depth_ + 1);
          result_.heads.insert(result_.heads.end(), inner.heads.begin(), inner.heads.end());
          if (inner.failed) fail(inner.reason.value_or(""));
        }
        return;
      }
      if (next.starts_with("-")) {
        fail("wrapper options for " + name + " cannot be decomposed safely");
        return;
      }
      if (name == "env") {
        while (i + 1 < words.size() && isAssignment(words[i + 1].text)) ++i;
      } else if (wrappersWithOneArgument().contains(name)) {
        ++i;
      }
    }
  }

  std::string text_;
  std::u32string chars_;
  int depth_;
  ShellDecomposition result_;
  std::vector<Word> words_;
  Word word_;
  bool started_ = false;
  bool redirectTarget_ = false;
  Quote quote_ = Quote::none;
  bool escape_ = false;
  std::vector<std::string> substitutionHeads_;
  bool sawSubstitution_ = false;
  bool sawOperator_ = false;
  bool sawRedirection_ = false;
};

ShellDecomposition decomposeAt(const std::string& command, int depth) { return Decomposer(command, depth).run(); }

std::set<std::string> lowercasedSet(const std::vector<std::string>& entries) {
  std::set<std::string> out;
  for (const auto& entry : entries) out.insert(lowercased(entry));
  return out;
}

std::optional<MCPToolError> evaluateAppleScript(const std::string& script) {
  std::string lower = lowercased(script);
  for (const char* pattern : kAppleScriptPatterns) {
    if (lower.find(pattern) == std::string::npos) continue;
    return MCPToolError{MCPToolError::Code::policyDenied,
                        std::string("AppleScript containing \"") + pattern +
                            "\" is blocked because it can reach a shell. Use the Shell tool in shell mode, which is "
                            "separately gated.",
                        {{"pattern", pattern}}};
  }
  return std::nullopt;
}

ShellLists configuredLists() {
  ServerConfig config = activeConfig();
  return {config.policy.shellAllowlist, config.policy.shellDenylist};
}

}  // namespace

std::string programName(const std::string& word) {
  std::string name = word;
  if (name.starts_with("=")) name.erase(0, 1);
  // Any path runs the program it ends in, relative or absolute.
  auto slash = name.find_last_of('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  return lowercased(name);
}

ShellDecomposition decompose(const std::string& command) { return decomposeAt(command, 0); }

std::optional<std::vector<std::string>> simpleArgv(const std::string& command) {
  std::u32string chars = codePoints(command);
  std::vector<std::string> words;
  std::u32string word;
  bool started = false;
  enum class Quote { none, single, dbl } quote = Quote::none;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    char32_t c = chars[i];
    if (quote == Quote::single) {
      if (c == U'\'') {
        quote = Quote::none;
      } else {
        word += c;
      }
    } else if (quote == Quote::dbl) {
      if (c == U'"') {
        quote = Quote::none;
      } else if (c == U'\\') {
        if (++i >= chars.size()) return std::nullopt;
        word += chars[i];
      } else {
        word += c;
      }
    } else if (c == U'\\') {
      if (++i >= chars.size()) return std::nullopt;
      word += chars[i];
      started = true;
    } else if (c == U'\'' || c == U'"') {
      quote = c == U'\'' ? Quote::single : Quote::dbl;
      started = true;
    } else if (isWhiteSpace(c)) {
      if (started) words.push_back(utf8(word));
      word.clear();
      started = false;
    } else {
      word += c;
      started = true;
    }
  }
  if (quote != Quote::none) return std::nullopt;
  if (started) words.push_back(utf8(word));
  return words;
}

std::optional<MCPToolError> evaluate(const std::string& command, CommandMode mode, const ShellLists& lists) {
  using Code = MCPToolError::Code;
  if (mode == CommandMode::osascript) return evaluateAppleScript(command);
  ShellDecomposition reading = decompose(command);

  std::set<std::string> denied = lowercasedSet(lists.denylist);
  for (const auto& head : reading.heads) {
    std::string name = programName(head);
    if (denied.contains(name)) {
      return MCPToolError{Code::policyDenied, name + " is on the Shell denylist.", {{"executable", name}}};
    }
  }

  if (!lists.allowlist.empty()) {
    if (reading.failed) {
      return MCPToolError{Code::policyDenied,
                          "This command cannot be checked against the Shell allowlist: " +
                              reading.reason.value_or("it cannot be decomposed") + ".",
                          {{"mode", "allowlist"}}};
    }
    if (!reading.argv) {
      return MCPToolError{Code::policyDenied,
                          "An allowlist is configured, so Shell accepts a single simple command only -- no pipelines, "
                          "operators, redirection or command substitution.",
                          {{"mode", "allowlist"}}};
    }
    // The word itself, not a path's last component: /tmp/x/ls is not ls.
    std::string program = lowercased(reading.argv->front());
    if (lowercasedSet(lists.allowlist).contains(program)) return std::nullopt;
    return MCPToolError{Code::policyDenied, program + " is not on the Shell allowlist.", {{"executable", program}}};
  }

  if (reading.failed) {
    return MCPToolError{Code::policyDenied,
                        "This command cannot be checked against the Shell denylist: " +
                            reading.reason.value_or("it cannot be decomposed") + ".",
                        {{"mode", "denylist"}}};
  }
  if (!reading.heads.empty()) return std::nullopt;
  return MCPToolError{Code::invalidInput, "Could not determine which command would run.", {}};
}

std::optional<MCPToolError> evaluate(const std::string& command, CommandMode mode) {
  return evaluate(command, mode, configuredLists());
}

ShellPlan plan(const std::string& command, CommandMode mode, const ShellLists& lists) {
  if (mode == CommandMode::shell && !lists.allowlist.empty()) {
    ShellDecomposition reading = decompose(command);
    if (reading.argv && !reading.argv->empty()) {
      return {ShellPlan::Kind::direct, "/usr/bin/env", *reading.argv};
    }
  }
  return {};
}

ShellPlan plan(const std::string& command, CommandMode mode) { return plan(command, mode, configuredLists()); }

}  // namespace nurlo::ShellGuard
