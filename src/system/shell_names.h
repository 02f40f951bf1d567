// The names the shell guard knows: how a program word is named, the
// wrappers and shell keywords, the shells, and the variables and tables
// that make a program run commands from elsewhere.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace nurlo::ShellNames {

// The name a program word is compared by on the deny list: zsh's leading "="
// dropped, a path reduced to its last component, lower-cased.
std::string programName(const std::string& word);

// Programs that start another program named among their arguments. zsh's
// precommand modifiers (builtin, noglob, nocorrect, "-") belong here too:
// they only change how the next word runs.
const std::set<std::string>& wrappers();

// Wrappers whose first plain argument is not the program: the duration of
// timeout, the count of zsh's repeat.
const std::set<std::string>& wrappersWithOneArgument();

// The shell's words that are skipped when looking for a program.
const std::set<std::string>& keywords();

// A shell's name, with or without a version (bash5.2, zsh-5.9) or the
// restricted form's "r" (rbash, rzsh).
bool isShellName(const std::string& name);

// The file a program word runs, found as the shell finds it (a word with a
// slash as it stands, otherwise along PATH), links followed.
std::optional<std::string> resolvedProgram(const std::string& word);

// How many places resolvedProgram looks at for the word: each folder of
// PATH for a bare name, each component of a path.
std::size_t placesLookedAt(const std::string& word);

// Whether a program runs a shell by its name, or by a name the system lists
// in /etc/shells.
bool isShell(const std::string& name);

// Whether a program file (resolvedProgram) is a shell, by its name or as
// one of the files /etc/shells lists (so a link or another name for one).
bool isShellFile(const std::string& file);

// NAME=value, zsh's and bash's NAME+=value, and an element NAME[key]=value.
bool isAssignment(const std::string& word);

// Builtins that set the variables named in their arguments.
bool setsNamedVariables(std::string_view program);

// The variable a word sets or names (NAME, NAME=..., NAME+=..., NAME[key]=...),
// when it makes a program run commands from elsewhere; a command table's
// bare name counts only as the argument of a builtin that sets variables.
std::optional<std::string> codeVariableIn(const std::string& word, bool bareNameSets);

// The variable that ${NAME=...}, ${NAME:=...} or zsh's ${NAME::=...}
// assigns within a word, when it is one of those.
std::optional<std::string> expansionAssignmentIn(const std::string& word);

// A zsh option name as zsh compares it: case and underscores ignored.
std::string optionSpelling(const std::string& word);

}  // namespace nurlo::ShellNames
