#include "system/shell_command_words.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "support/unicode_text.h"
#include "system/runner_grammar.h"
#include "system/shell_names.h"
#include "system/shell_reader.h"

namespace nurlo::ShellCommandWords {

namespace {

using ShellNames::codeVariableIn;
using ShellNames::expansionAssignmentIn;
using ShellNames::isAssignment;
using ShellNames::isShell;
using ShellNames::isShellName;
using ShellNames::keywords;
using ShellNames::optionSpelling;
using ShellNames::programName;
using ShellNames::setsNamedVariables;
using ShellNames::wrappers;
using ShellNames::wrappersWithOneArgument;

std::string lowercased(const std::string& text) { return UnicodeText::lowercased(text); }

using Words = std::span<const ShellWord>;

class Collector {
 public:
  Collector(ShellDecomposition& result, int depth, bool inSubstitution, ShellReader::Reading& reading)
      : result_(result), depth_(depth), inSubstitution_(inSubstitution), reading_(reading) {}

  void collectHeads(Words words, bool checked = false) {
    if (!checked) checkCodeVariables(words);
    std::size_t i = 0;
    while (i < words.size() && isAssignment(words[i].text)) ++i;
    for (; i < words.size(); ++i) {
      const ShellWord& word = words[i];
      if (word.text == "case" && inSubstitution_) {
        // Its patterns end in ")", which would end the substitution early.
        fail("a case statement inside a command substitution cannot be read");
        return;
      }
      if (word.text == "[[" && !word.quoted) {
        // A condition holds no command, and zsh runs the word after its "]]"
        // (if [[ ... ]] command).
        while (i + 1 < words.size() && !(words[i + 1].text == "]]" && !words[i + 1].quoted)) ++i;
        ++i;
        continue;
      }
      if (word.text.empty() || keywords().contains(word.text)) continue;
      if (word.text.find('$') != std::string::npos) {
        fail("the program name is built from a variable (" + word.text + ")");
        return;
      }
      // ~name is a named directory: any variable holding a path, or a hash entry.
      if (!word.quoted && word.text.size() > 1 && word.text.front() == '~' && word.text.find('/') == std::string::npos) {
        fail("the program name is built from a named directory (" + word.text + ")");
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
      std::string name = runnerName(word.text);
      if (collectRunner(words, i, name)) return;
      if (!wrappers().contains(name)) return;
      if (i + 1 >= words.size()) return;
      const std::string& next = words[i + 1].text;
      if (next.starts_with("-")) {
        fail("wrapper options for " + name + " cannot be decomposed safely");
        return;
      }
      if (name == "env") {
        // env takes every NAME=VALUE word before the program as a variable.
        while (i + 1 < words.size() && words[i + 1].text.find('=') != std::string::npos) ++i;
      } else if (wrappersWithOneArgument().contains(name)) {
        ++i;
      }
    }
  }

 private:
  void checkCodeVariables(Words words) {
    bool setter = std::any_of(words.begin(), words.end(), [](const ShellWord& word) {
      return setsNamedVariables(programName(word.text));
    });
    for (const auto& word : words) {
      auto name = codeVariableIn(word.text, setter);
      if (!name) name = expansionAssignmentIn(word.text);
      if (name) {
        hide(*name + " can make a program run commands from elsewhere");
        return;
      }
      if (optionSpelling(word.text).find("promptsubst") != std::string::npos) {
        hide("prompt substitution runs text as code");
        return;
      }
    }
  }

  // Words read as a command of their own, one level deeper: the program
  // that starts them is one more call on the way down. `checked`: they are
  // words of this command, whose variables were looked at already.
  void collectNested(Words words, bool checked) {
    if (depth_ + 1 > ShellReader::kDeepestNesting) {
      reading_.endTooDeep();
      fail(ShellReader::kTooDeep);
      return;
    }
    if (!reading_.take(words.size())) return;
    Collector(result_, depth_ + 1, inSubstitution_, reading_).collectHeads(words, checked);
  }

  // The words from `from` on, read as a command of their own.
  void collectCommand(Words words, std::size_t from) {
    collectNested(words.subspan(std::min(from, words.size())), true);
  }

  void collectText(const std::string& text) { absorb(ShellReader::read(text, depth_ + 1, reading_)); }

  // The words from `from` on, joined by spaces as a program that runs them
  // as one command text joins them, read as that text. The join is a copy
  // of the rest of the command, spent from the allowance before it is made.
  void collectJoined(Words words, std::size_t from) {
    Words rest = words.subspan(std::min(from, words.size()));
    if (reading_.ended() || !reading_.take(rest.size())) return;
    std::size_t length = 0;
    for (const ShellWord& word : rest) length += word.text.size() + 1;
    if (!reading_.copy(length)) return;
    std::string text;
    text.reserve(length);
    for (const ShellWord& word : rest) {
      if (&word != rest.data()) text += ' ';
      text += word.text;
    }
    collectText(text);
  }

  // The first word from `from` on that is not empty: empty words before it
  // leave no space in the text watch and zstyle join.
  static std::size_t firstNonEmpty(Words words, std::size_t from) {
    while (from < words.size() && words[from].text.empty()) ++from;
    return from;
  }

  // A shell started with its arguments: a -c text is read like the command
  // itself; without one it reads its commands from a file or standard input.
  void collectShell(Words words, std::size_t i, const std::string& name) {
    bool commandText = false;
    std::size_t j = i + 1;
    for (; j < words.size(); ++j) {
      const std::string& option = words[j].text;
      if (option == "--" || option == "-") {
        ++j;
        break;
      }
      if (option.size() < 2 || (option[0] != '-' && option[0] != '+')) break;
      if (option == "--version" || option == "--help") return;
      if (option.starts_with("--")) {
        fail("wrapper options for " + name + " cannot be decomposed safely");
        return;
      }
      std::size_t arguments = 0;
      for (char letter : option.substr(1)) {
        if (letter == 'c') commandText = true;
        if (letter == 'o' || letter == 'O') ++arguments;
      }
      j += arguments;
    }
    if (!commandText) {
      hide(name + " reads its commands from a file or standard input");
      return;
    }
    if (j >= words.size()) {
      hide(name + " -c takes its command text from elsewhere");
      return;
    }
    collectText(words[j].text);
  }

  // find runs the command after -exec, -execdir, -ok and -okdir, up to ";" or "+".
  void collectFind(Words words, std::size_t i) {
    static const std::set<std::string> actions = {"-exec", "-execdir", "-ok", "-okdir"};
    for (std::size_t j = i + 1; j < words.size(); ++j) {
      if (!actions.contains(words[j].text)) continue;
      std::size_t k = j + 1;
      while (k < words.size() && words[k].text != ";" && words[k].text != "+") ++k;
      collectNested(words.subspan(j + 1, k - j - 1), true);
      j = k;
    }
  }

  // trap's first argument is a command text run when the signal comes.
  void collectTrap(Words words, std::size_t i) {
    std::size_t j = i + 1;
    if (j < words.size() && words[j].text == "--") ++j;
    if (j >= words.size() || words.size() - j < 2) return;  // lists or shows traps
    const std::string& action = words[j].text;
    if (action == "-" || (action.starts_with("-") && action.size() > 1)) return;
    if (std::all_of(action.begin(), action.end(), [](char c) { return c >= '0' && c <= '9'; })) return;
    collectText(action);
  }

  // emulate MODE -c TEXT evaluates the text under that emulation; without
  // -c another emulation stays on, and its prompt substitution runs text as
  // code.
  void collectEmulate(Words words, std::size_t i) {
    for (std::size_t j = i + 1; j < words.size(); ++j) {
      if (words[j].text != "-c") continue;
      if (j + 1 < words.size()) {
        collectText(words[j + 1].text);
      } else {
        hide("emulate -c takes its command text from elsewhere");
      }
      return;
    }
    for (std::size_t j = i + 1; j < words.size(); ++j) {
      const std::string& word = words[j].text;
      if (word.starts_with("-") && word.find('c') != std::string::npos) {
        hide("emulate's options hide the command text it runs");
        return;
      }
      if (!word.starts_with("-") && !word.starts_with("+") && word != "zsh") {
        hide("emulate " + word + " makes later text run as code");
        return;
      }
    }
  }

  // git and hg aliases whose value begins with "!" run a shell command.
  void checkAliases(Words words, std::size_t i, const std::string& name) {
    auto lowerAscii = [](std::string text) {
      for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      return text;
    };
    for (std::size_t j = i + 1; j < words.size(); ++j) {
      std::string text = words[j].text;
      for (std::string prefix : {"--config=", "-c"}) {
        if (lowerAscii(text).starts_with(prefix + "alias.")) text = text.substr(prefix.size());
      }
      if (!lowerAscii(text).starts_with("alias.")) continue;
      auto equals = text.find('=');
      std::string value = equals != std::string::npos ? text.substr(equals + 1)
                          : j + 1 < words.size()      ? words[j + 1].text
                                                      : "";
      auto first = value.find_first_not_of(" \t");
      if (first != std::string::npos && value[first] == '!') {
        hide("a " + name + " alias can run a shell command");
        return;
      }
    }
  }

  bool hasArgument(Words words, std::size_t i) const { return i + 1 < words.size(); }

  // The name a program word is read by: its own, or, when that is no
  // program the guard reads through, the name of the file it links to.
  std::string runnerName(const std::string& word) {
    std::string name = programName(word);
    auto known = [](const std::string& candidate) {
      return wrappers().contains(candidate) || RunnerGrammar::find(candidate) != nullptr || isShellName(candidate) ||
             candidate == "su" || candidate == "runuser" || candidate == "find";
    };
    if (known(name)) return name;
    if (const auto& file = reading_.program(word).file) {
      std::string target = programName(*file);
      if (known(target)) return target;
    }
    return name;
  }

  bool optionWith(Words words, std::size_t i, char letter) const {
    return std::any_of(words.begin() + static_cast<std::ptrdiff_t>(i + 1), words.end(), [&](const ShellWord& word) {
      return word.text.starts_with("-") && word.text.find(letter) != std::string::npos;
    });
  }

  // A program that starts the program named after its options and plain
  // arguments, or runs a command text through a shell. The words it takes
  // before the program are compared with the deny list as well, so an
  // option misread here cannot hide the program.
  void collectProgramRunner(Words words, std::size_t i, const std::string& name, const RunnerGrammar& grammar) {
    std::size_t j = i + 1;
    // Under another name setarch takes the architecture from that name.
    if (programName(words[i].text) == name) {
      for (std::size_t k = 0; k < grammar.leadingOperands && j < words.size() && !words[j].text.starts_with("-");
           ++k, ++j) {
        result_.heads.push_back(words[j].text);
      }
    }
    bool startsNothing = false;
    std::vector<ShellWord> plain;     // plain words among the options of a program that permutes them
    std::vector<ShellWord> programs;  // the values of its program options, when the plain words are their arguments
    auto takeValue = [&](const ShellWord& value, bool program, bool output, bool environment, bool library) {
      if (program && grammar.programFromOption) programs.push_back(value);
      else if (program) collectNested(std::vector<ShellWord>{value}, false);
      if (output && (value.text.starts_with("|") || value.text.starts_with("!"))) collectText(value.text.substr(1));
      if (environment) {
        if (auto variable = codeVariableIn(value.text, false)) {
          hide(*variable + " can make a program run commands from elsewhere");
        }
      }
      if (library) hide(name + " loads a library the guard cannot read into the program");
    };
    for (; j < words.size(); ++j) {
      const std::string& option = words[j].text;
      if (option == "--") {
        ++j;
        break;
      }
      if (option.size() < 2 || option[0] != '-') {
        if (!grammar.programFromOption) break;
        plain.push_back(words[j]);
        continue;
      }
      if (option.starts_with("--")) {
        auto equals = option.find('=');
        auto longName = grammar.longOption(std::string_view(option).substr(2, equals == std::string::npos
                                                                                  ? std::string::npos
                                                                                  : equals - 2));
        if (!longName) {
          if (!grammar.strict) continue;
          fail("wrapper options for " + name + " cannot be decomposed safely");
          return;
        }
        if (grammar.noProgramLong.contains(*longName)) startsNothing = true;
        if (!grammar.longWithValue.contains(*longName)) continue;
        std::optional<ShellWord> value;
        if (equals != std::string::npos) {
          value = ShellWord{option.substr(equals + 1), words[j].expands, words[j].quoted};
        } else if (j + 1 < words.size()) {
          value = words[++j];
          result_.heads.push_back(value->text);
        }
        if (value) {
          takeValue(*value, grammar.programLong.contains(*longName), grammar.outputLong.contains(*longName),
                    grammar.environmentLong.contains(*longName), grammar.libraryLong.contains(*longName));
        }
        continue;
      }
      for (std::size_t k = 1; k < option.size(); ++k) {
        char letter = option[k];
        if (grammar.noProgramShort.find(letter) != std::string::npos) startsNothing = true;
        if (grammar.shortWithValue.find(letter) == std::string::npos) {
          bool listed = grammar.shortFlags.find(letter) != std::string::npos ||
                        grammar.noProgramShort.find(letter) != std::string::npos;
          if (grammar.strict && !grammar.shortFlags.empty() && !listed) {
            fail("wrapper options for " + name + " cannot be decomposed safely");
            return;
          }
          continue;
        }
        std::optional<ShellWord> value;
        if (k + 1 < option.size()) {
          value = ShellWord{option.substr(k + 1), words[j].expands, words[j].quoted};
        } else if (j + 1 < words.size()) {
          value = words[++j];
          result_.heads.push_back(value->text);
        }
        if (value) {
          auto has = [letter](const std::string& letters) { return letters.find(letter) != std::string::npos; };
          takeValue(*value, has(grammar.programShort), has(grammar.outputShort), has(grammar.environmentShort),
                    has(grammar.libraryShort));
        }
        break;
      }
    }
    if (startsNothing) return;
    if (grammar.programFromOption) {
      plain.insert(plain.end(), words.begin() + static_cast<std::ptrdiff_t>(std::min(j, words.size())), words.end());
      std::size_t plainLength = 0;
      for (const ShellWord& word : plain) plainLength += word.text.size() + 1;
      // Each program gets every plain word: a copy of them all, spent before it is made.
      for (const ShellWord& program : programs) {
        if (!reading_.copy(program.text.size() + plainLength)) return;
        std::vector<ShellWord> command = {program};
        command.insert(command.end(), plain.begin(), plain.end());
        collectNested(command, false);
      }
      return;
    }
    for (std::size_t k = 0; k < grammar.operands && j < words.size(); ++k, ++j) result_.heads.push_back(words[j].text);
    if (grammar.onlyCommandText || grammar.commandTextAfterOperands) {
      bool marked = j < words.size() && (words[j].text == "-c" || words[j].text == "--command");
      if (marked) ++j;
      if (marked || grammar.onlyCommandText) {
        if (j < words.size()) collectJoined(words, j);
        else if (grammar.onlyCommandText) hide(name + " starts a shell that reads its commands from standard input");
        return;
      }
    }
    if (j >= words.size()) {
      if (grammar.shellWithoutProgram) hide(name + " starts a shell that reads its commands from standard input");
      return;
    }
    collectCommand(words, j);
  }

  // su and runuser take their options anywhere; -c (or --command) is a text
  // for the user's shell, -s names that shell, and runuser -u runs the
  // program after its options. Without any of these they start a shell.
  void collectSu(Words words, std::size_t i, const std::string& name) {
    static const std::set<std::string, std::less<>> textOptions = {"command", "session-command"};
    static const std::set<std::string, std::less<>> valueOptions = {"group", "supp-group", "shell",
                                                                     "whitelist-environment", "user"};
    std::optional<std::string> text;
    bool asUser = false;
    std::size_t program = words.size();
    for (std::size_t j = i + 1; j < words.size(); ++j) {
      const std::string& option = words[j].text;
      if (option == "--") {
        if (asUser) program = j + 1;
        break;
      }
      if (option.size() < 2 || option[0] != '-') {
        if (asUser) {
          program = j;
          break;
        }
        continue;
      }
      if (option.starts_with("--")) {
        auto equals = option.find('=');
        std::string longName = option.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        std::optional<std::string> value;
        if (equals != std::string::npos) {
          value = option.substr(equals + 1);
        } else if ((textOptions.contains(longName) || valueOptions.contains(longName)) && j + 1 < words.size()) {
          value = words[++j].text;
        }
        if (textOptions.contains(longName)) text = value;
        if (longName == "user") asUser = true;
        if (value && longName != "command" && longName != "session-command") result_.heads.push_back(*value);
        continue;
      }
      for (std::size_t k = 1; k < option.size(); ++k) {
        char letter = option[k];
        if (std::string_view("cCgGswu").find(letter) == std::string_view::npos) continue;
        std::string value = k + 1 < option.size() ? option.substr(k + 1) : j + 1 < words.size() ? words[++j].text : "";
        if (letter == 'c' || letter == 'C') text = value;
        else result_.heads.push_back(value);
        if (letter == 'u' && name == "runuser") asUser = true;
        break;
      }
    }
    if (text) {
      collectText(*text);
    } else if (program < words.size()) {
      collectCommand(words, program);
    } else {
      hide(name + " starts a shell that reads its commands from standard input");
    }
  }

  // Builtins and programs that run commands given as text, in a file or by
  // another name. Returns true when the collection of this command is done.
  bool collectRunner(Words words, std::size_t i, const std::string& name) {
    if (name == "." || name == "source") {
      hide(name + " runs the commands of a file");
    } else if (isShell(name) || reading_.program(words[i].text).shell) {
      collectShell(words, i, name);
    } else if (name == "su" || name == "runuser") {
      collectSu(words, i, name);
    } else if (const RunnerGrammar* grammar = RunnerGrammar::find(name)) {
      collectProgramRunner(words, i, name, *grammar);
    } else if (name == "zstyle" && i + 1 < words.size() && words[i + 1].text.starts_with("-") &&
               words[i + 1].text.find('e') != std::string::npos) {
      // zstyle -e PATTERN STYLE TEXT...: the text is evaluated when the style is looked up.
      collectJoined(words, firstNonEmpty(words, i + 4));
    } else if (name == "find") {
      collectFind(words, i);
    } else if (name == "trap") {
      collectTrap(words, i);
    } else if (name == "emulate") {
      collectEmulate(words, i);
    } else if (name == "watch") {
      // watch hands its words, joined, to sh -c.
      std::size_t from = firstNonEmpty(words, i + 1);
      if (from < words.size() && words[from].text.starts_with("-")) {
        fail("wrapper options for watch cannot be decomposed safely");
      } else {
        collectJoined(words, from);
      }
    } else if (name == "hash" && std::any_of(words.begin() + static_cast<std::ptrdiff_t>(i + 1), words.end(),
                                             [](const ShellWord& word) { return word.text.find('=') != std::string::npos; })) {
      hide("hash can make a name run another program");
    } else if (name == "hash" && optionWith(words, i, 'p')) {
      hide("hash -p can make a name run another program");
    } else if ((name == "zmodload" || name == "autoload") && hasArgument(words, i)) {
      hide(name + " loads commands the guard cannot read");
    } else if (name == "enable" && optionWith(words, i, 'f')) {
      hide("enable -f loads commands the guard cannot read");
    } else if (name == "sched" && hasArgument(words, i)) {
      hide("sched runs a command text later");
    } else if (name == "print" && std::any_of(words.begin() + static_cast<std::ptrdiff_t>(i + 1), words.end(),
                                              [](const ShellWord& word) {
                                                return word.text.starts_with("-") &&
                                                       word.text.find('P') != std::string::npos;
                                              })) {
      hide("print -P can run text as code");
    } else if (name == "git" || name == "hg") {
      checkAliases(words, i, name);
    } else {
      return false;
    }
    return true;
  }

  void fail(std::string reason) {
    result_.failed = true;
    result_.reason = std::move(reason);
  }

  void hide(std::string reason) {
    if (!result_.unseen) result_.unseen = std::move(reason);
  }

  // Takes in what the reading of a command text found.
  void absorb(ShellDecomposition&& inner) {
    reading_.take(inner.heads.size());
    result_.heads.insert(result_.heads.end(), std::make_move_iterator(inner.heads.begin()),
                         std::make_move_iterator(inner.heads.end()));
    if (inner.failed) fail(inner.reason.value_or(""));
    if (inner.unseen) hide(*inner.unseen);
  }

  ShellDecomposition& result_;
  int depth_;
  bool inSubstitution_;
  ShellReader::Reading& reading_;
};

}  // namespace

void collectHeads(const std::vector<ShellWord>& words, ShellDecomposition& result, int depth, bool inSubstitution,
                  ShellReader::Reading& reading) {
  Collector(result, depth, inSubstitution, reading).collectHeads(words);
}

}  // namespace nurlo::ShellCommandWords
