#include "system/shell_names.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>

#include "support/unicode_text.h"
#include "system/shell_text.h"

namespace nurlo::ShellNames {

namespace {

// The shells this system lists in /etc/shells, by name and by file (so a
// link or another name for one is known too).
struct KnownShells {
  std::set<std::string> names;
  std::set<std::pair<dev_t, ino_t>> files;
};

const KnownShells& knownShells() {
  static const KnownShells known = [] {
    KnownShells shells;
    std::ifstream list("/etc/shells");
    std::string line;
    std::vector<std::string> paths = {"/bin/sh", "/bin/bash", "/bin/zsh", "/bin/dash"};
    while (std::getline(list, line)) {
      auto first = line.find_first_not_of(" \t");
      if (first == std::string::npos || line[first] != '/') continue;
      line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
      paths.push_back(line);
      shells.names.insert(programName(line));
    }
    for (const auto& path : paths) {
      struct stat info{};
      if (::stat(path.c_str(), &info) == 0) shells.files.insert({info.st_dev, info.st_ino});
    }
    return shells;
  }();
  return known;
}

// Variables that make a shell run the commands of a file or of their own
// text, that name a command another program runs (a pager, an editor, an
// input filter, a transport), that load code into every program, or that
// define version-control aliases. zsh runs NULLCMD or READNULLCMD for a
// redirection with no command.
bool isCodeVariable(std::string_view name) {
  static const std::set<std::string, std::less<>> names = {
      "BASH_ENV", "ENV", "ZDOTDIR", "PS4", "PROMPT_COMMAND", "SHELLOPTS", "BASHOPTS", "GIT_CONFIG",
      "GIT_CONFIG_GLOBAL", "GIT_CONFIG_SYSTEM", "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT", "HGRCPATH",
      "NULLCMD", "READNULLCMD", "LESSOPEN", "LESSCLOSE", "LESSEDIT", "GIT_SSH_COMMAND", "GIT_SSH",
      "GIT_EXTERNAL_DIFF", "GIT_PAGER", "PAGER", "MANPAGER", "SYSTEMD_PAGER", "GIT_EDITOR", "GIT_SEQUENCE_EDITOR",
      "EDITOR", "VISUAL", "FCEDIT", "GIT_ASKPASS", "SSH_ASKPASS", "SUDO_ASKPASS", "GIT_PROXY_COMMAND", "BROWSER",
      "LD_PRELOAD", "LD_AUDIT"};
  return names.contains(name) || name.starts_with("BASH_FUNC_") || name.starts_with("GIT_CONFIG_KEY_") ||
         name.starts_with("GIT_CONFIG_VALUE_");
}

// zsh's special hashes whose entries name the program, function or directory
// a word runs or stands for.
bool isCommandTable(std::string_view name) {
  static const std::set<std::string, std::less<>> names = {
      "commands", "functions", "functions_source", "dis_functions", "nameddirs", "userdirs", "aliases",
      "galiases", "saliases", "dis_aliases", "dis_galiases", "dis_saliases", "builtins", "dis_builtins",
      "reswords", "dis_reswords", "options", "modules"};
  return names.contains(name);
}

}  // namespace

std::string programName(const std::string& word) {
  std::string name = word;
  if (name.starts_with("=")) name.erase(0, 1);
  // Any path runs the program it ends in, relative or absolute.
  auto slash = name.find_last_of('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  return UnicodeText::lowercased(name);
}

const std::set<std::string>& wrappers() {
  static const std::set<std::string> names = {
      "env",   "sudo",   "doas",   "nohup", "nice",    "time",  "timeout", "xargs",   "command",
      "exec",  "sh",     "bash",   "zsh",   "dash",    "ksh",   "fish",    "script",  "watch",
      "sudo-rs", "builtin", "noglob", "nocorrect", "-", "repeat", "coproc", "busybox"};
  return names;
}

const std::set<std::string>& wrappersWithOneArgument() {
  static const std::set<std::string> names = {"timeout", "repeat"};
  return names;
}

const std::set<std::string>& keywords() {
  static const std::set<std::string> words = {"if",    "then",   "else",     "elif", "fi", "do", "done",
                                              "while", "until",  "for",      "case", "esac", "select",
                                              "function", "!",   "{",        "}",    "(",  ")",  "[[", "]]",
                                              "foreach", "end"};
  return words;
}

bool isShellName(const std::string& name) {
  static const std::set<std::string, std::less<>> names = {"sh",   "bash", "zsh",   "dash",  "ksh", "fish",
                                                           "ash",  "mksh", "pdksh", "oksh",  "yash", "posh",
                                                           "csh",  "tcsh", "loksh", "ksh93"};
  std::string_view base = name;
  auto versionAt = base.find_last_not_of("0123456789.");
  if (versionAt != std::string_view::npos && versionAt + 1 < base.size()) {
    base = base.substr(0, versionAt + 1);
    if (base.ends_with('-') || base.ends_with('_')) base.remove_suffix(1);
  }
  return names.contains(base) || (base.size() > 2 && base.front() == 'r' && names.contains(base.substr(1)));
}

namespace {

std::string_view searchPath() {
  const char* search = std::getenv("PATH");
  return search != nullptr ? search : "/usr/local/bin:/usr/bin:/bin";
}

}  // namespace

std::optional<std::string> resolvedProgram(const std::string& word) {
  auto real = [](const std::string& path) -> std::optional<std::string> {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
    return std::string(buffer);
  };
  std::string path = word.starts_with("=") ? word.substr(1) : word;
  if (path.empty()) return std::nullopt;
  if (path.find('/') != std::string::npos) return real(path);
  std::string_view dirs = searchPath();
  while (true) {
    auto colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    std::string candidate = (dir.empty() ? "." : dir) + "/" + path;
    if (::access(candidate.c_str(), X_OK) == 0) return real(candidate);
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

std::size_t placesLookedAt(const std::string& word) {
  if (word.find('/') != std::string::npos) return 1 + static_cast<std::size_t>(std::ranges::count(word, '/'));
  return 1 + static_cast<std::size_t>(std::ranges::count(searchPath(), ':'));
}

bool isShell(const std::string& name) { return isShellName(name) || knownShells().names.contains(name); }

bool isShellFile(const std::string& file) {
  if (isShellName(programName(file))) return true;
  struct stat info{};
  return ::stat(file.c_str(), &info) == 0 && knownShells().files.contains({info.st_dev, info.st_ino});
}

bool isAssignment(const std::string& word) {
  if (word.empty() || word.front() == '-') return false;
  auto equals = word.find('=');
  if (equals == std::string::npos || equals == 0) return false;
  std::string_view target(word.data(), equals);
  if (target.ends_with('+')) target.remove_suffix(1);
  if (target.ends_with(']')) target = target.substr(0, target.find('['));
  if (target.empty()) return false;
  std::u32string name = ShellText::codePoints(std::string(target));
  return std::all_of(name.begin(), name.end(), [](char32_t c) { return c == U'_' || ShellText::isLetterOrNumber(c); });
}

bool setsNamedVariables(std::string_view program) {
  static const std::set<std::string, std::less<>> names = {
      "typeset", "declare", "local", "export", "readonly", "integer", "float", "private", "read", "vared",
      "set", "print", "printf", "zparseopts", "getopts", "for", "select", "foreach", "unset", "mapfile",
      "readarray"};
  return names.contains(program);
}

std::optional<std::string> codeVariableIn(const std::string& word, bool bareNameSets) {
  std::string_view name = word;
  auto end = name.find_first_of("=[");
  bool sets = end != std::string_view::npos;
  if (sets) name = name.substr(0, end);
  if (name.ends_with("+")) name.remove_suffix(1);
  if (isCodeVariable(name) || (isCommandTable(name) && (sets || bareNameSets))) return std::string(name);
  return std::nullopt;
}

std::optional<std::string> expansionAssignmentIn(const std::string& word) {
  for (auto at = word.find("${"); at != std::string::npos; at = word.find("${", at + 2)) {
    std::size_t i = at + 2;
    if (i < word.size() && word[i] == '(') {
      auto close = word.find(')', i);
      if (close == std::string::npos) continue;
      i = close + 1;
    }
    std::size_t nameEnd = i;
    while (nameEnd < word.size() && (std::isalnum(static_cast<unsigned char>(word[nameEnd])) || word[nameEnd] == '_')) {
      ++nameEnd;
    }
    std::string name = word.substr(i, nameEnd - i);
    std::size_t op = nameEnd;
    if (op < word.size() && word[op] == '[') {
      auto close = word.find(']', op);
      op = close == std::string::npos ? word.size() : close + 1;
    }
    std::string_view rest = std::string_view(word).substr(std::min(op, word.size()));
    bool assigns = rest.starts_with("=") || rest.starts_with(":=") || rest.starts_with("::=");
    if (assigns && (isCodeVariable(name) || isCommandTable(name))) return name;
  }
  return std::nullopt;
}

std::string optionSpelling(const std::string& word) {
  std::string out;
  for (char c : word) {
    if (c == '_') continue;
    out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return out;
}

}  // namespace nurlo::ShellNames
