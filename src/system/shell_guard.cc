#include "system/shell_guard.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string_view>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "config/server_config.h"
#include "support/unicode_text.h"
#include "support/utf16_text.h"
#include "support/utf8_text.h"

namespace nurlo::ShellGuard {

namespace {

// Programs that start another program named among their arguments. zsh's
// precommand modifiers (builtin, noglob, nocorrect, "-") belong here too:
// they only change how the next word runs.
const std::set<std::string>& wrappers() {
  static const std::set<std::string> names = {
      "env",   "sudo",   "doas",   "nohup", "nice",    "time",  "timeout", "xargs",   "command",
      "exec",  "sh",     "bash",   "zsh",   "dash",    "ksh",   "fish",    "script",  "watch",
      "sudo-rs", "builtin", "noglob", "nocorrect", "-", "repeat", "coproc", "busybox"};
  return names;
}

// How a program that starts another one reads its arguments: its options
// (those named here take the next word as their value), the plain
// arguments before the program, and what it does instead of starting one.
struct RunnerGrammar {
  std::size_t leadingOperands = 0;  // setarch ARCH: plain words before its options, under its own name only
  std::size_t operands = 0;
  std::string shortWithValue;
  std::set<std::string, std::less<>> longWithValue;
  std::string shortFlags;                        // with `strict`, when given, its only other short options
  std::set<std::string, std::less<>> longFlags;  // with `strict`, the only other long options it has
  std::string noProgramShort;                    // options that start no program (a pid to act on)
  std::set<std::string, std::less<>> noProgramLong;
  std::string programShort;  // options whose value is a program it starts
  std::set<std::string, std::less<>> programLong;
  std::string outputShort;  // an output file written "|command" or "!command" is a command text
  std::set<std::string, std::less<>> outputLong;
  std::string environmentShort;  // NAME=VALUE for the program it starts
  std::set<std::string, std::less<>> environmentLong;
  std::string libraryShort;  // a library loaded into the program it starts
  std::set<std::string, std::less<>> libraryLong;
  bool commandTextAfterOperands = false;  // flock FILE -c TEXT
  bool onlyCommandText = false;           // sg GROUP [-c] TEXT
  bool shellWithoutProgram = false;       // with no program it starts the user's shell
  // start-stop-daemon: options may follow plain words up to "--", and the
  // program is a program option's value, given every plain word.
  bool programFromOption = false;
  bool strict = false;  // an option it does not list cannot be read
};

// setarch under its own name or one of its personalities' names.
RunnerGrammar setarchGrammar(std::size_t leadingOperands) {
  return {.leadingOperands = leadingOperands,
          .longFlags = {"32bit", "fdpic-funcptrs", "short-inode", "addr-compat-layout", "addr-no-randomize",
                        "whole-seconds", "sticky-timeouts", "read-implies-exec", "mmap-page-zero", "3gb", "4gb",
                        "uname-2.6", "verbose", "list", "help", "version"},
          .noProgramShort = "hV",
          .noProgramLong = {"list", "help", "version"},
          .shellWithoutProgram = true};
}

const RunnerGrammar* runnerGrammar(const std::string& name) {
  static const std::map<std::string, RunnerGrammar, std::less<>> grammars = {
      {"flock", {.operands = 1, .shortWithValue = "wE", .longWithValue = {"timeout", "conflict-exit-code"},
                 .commandTextAfterOperands = true}},
      {"chroot", {.operands = 1, .longWithValue = {"groups", "userspec"}, .shellWithoutProgram = true}},
      {"taskset", {.operands = 1, .noProgramShort = "p", .noProgramLong = {"pid"}}},
      {"ionice", {.shortWithValue = "cnpPu", .longWithValue = {"class", "classdata", "pid", "pgid", "uid"},
                  .noProgramShort = "pPu", .noProgramLong = {"pid", "pgid", "uid"}}},
      {"unshare", {.shortWithValue = "SGRw",
                   .longWithValue = {"setuid", "setgid", "root", "wd", "propagation", "map-user", "map-group",
                                     "map-users", "map-groups", "monotonic", "boottime", "load-interp"},
                   .shellWithoutProgram = true}},
      {"setpriv", {.longWithValue = {"ruid", "euid", "rgid", "egid", "reuid", "regid", "groups", "inh-caps",
                                     "ambient-caps", "bounding-set", "securebits", "pdeathsig", "selinux-label",
                                     "apparmor-profile", "landlock-access", "landlock-rule"},
                   .noProgramShort = "d", .noProgramLong = {"dump"}}},
      {"sg", {.operands = 1, .onlyCommandText = true}},
      {"stdbuf", {.shortWithValue = "ioe", .longWithValue = {"input", "output", "error"}}},
      {"setsid", {}},
      {"chrt", {.operands = 1, .shortWithValue = "TPD", .longWithValue = {"sched-runtime", "sched-period",
                                                                        "sched-deadline"},
                .noProgramShort = "pm", .noProgramLong = {"pid", "max"}}},
      {"nsenter", {.shortWithValue = "tSGW", .longWithValue = {"target", "setuid", "setgid", "wdns", "env"},
                   .shellWithoutProgram = true}},
      {"systemd-run",
       {.shortWithValue = "upEMH",
        .longWithValue = {"unit", "property", "description", "slice", "setenv", "uid", "gid", "nice",
                          "working-directory", "machine", "host", "on-active", "on-boot", "on-startup",
                          "on-unit-active", "on-unit-inactive", "on-calendar", "on-clock-change",
                          "on-timezone-change", "path-property", "socket-property", "timer-property",
                          "service-type", "capsule", "json", "expand-environment"},
        .longFlags = {"user", "system", "scope", "remain-after-exit", "send-sighup", "pty", "pipe", "quiet",
                      "collect", "same-dir", "wait", "no-block", "no-ask-password", "slice-inherit", "verbose"},
        .environmentShort = "E", .environmentLong = {"setenv"},
        .strict = true}},
      {"firejail", {.shellWithoutProgram = true}},
      {"setarch", setarchGrammar(1)},
      {"linux32", setarchGrammar(0)},
      {"linux64", setarchGrammar(0)},
      {"i386", setarchGrammar(0)},
      {"x86_64", setarchGrammar(0)},
      {"ssh-agent", {.shortWithValue = "aEOPt"}},
      {"dbus-run-session", {.longWithValue = {"dbus-daemon", "config-file"}, .longFlags = {"help", "version"},
                            .programLong = {"dbus-daemon"}}},
      {"fakeroot", {.shortWithValue = "lfisb", .longWithValue = {"lib", "faked", "fd-base"},
                    .longFlags = {"unknown-is-real", "version", "help"}, .noProgramShort = "vh",
                    .noProgramLong = {"version", "help"}, .programShort = "f", .programLong = {"faked"},
                    .libraryShort = "l", .libraryLong = {"lib"}, .shellWithoutProgram = true}},
      {"strace",
       {.shortWithValue = "abeEIoOpPsSuUX",
        .longWithValue = {"env", "attach", "user", "detach-on", "interruptible", "trace", "signal", "status",
                          "trace-path", "columns", "abbrev", "verbose", "raw", "read", "write", "kvm", "output",
                          "string-limit", "const-print-style", "decode-pids", "summary-syscall-overhead",
                          "summary-sort-by", "summary-columns", "inject", "fault"},
        .shortFlags = "AcCdDfFhiknqrtTvVwxyYzZ",
        .longFlags = {"quiet", "decode-fds", "absolute-timestamps", "syscall-times", "strings-in-hex", "tips",
                      "daemonize", "relative-timestamps", "summary-only", "summary", "follow-forks",
                      "output-separately", "output-append-mode", "instruction-pointer", "stack-traces",
                      "syscall-number", "no-abbrev", "summary-wall-clock", "debug", "seccomp-bpf", "timestamps",
                      "secontext", "successful-only", "failed-only", "help", "version"},
        .outputShort = "o", .outputLong = {"output"},
        .environmentShort = "E", .environmentLong = {"env"},
        .strict = true}},
      {"ltrace", {.shortWithValue = "aADeFlnopsuxX", .longWithValue = {"align", "debug", "indent", "library", "output"},
                  .shortFlags = "bcCfhiLrStTV", .longFlags = {"demangle", "help", "version", "no-signals"},
                  .strict = true}},
      // Its options are single words; the first word without "-" is the program.
      {"valgrind", {}},
      {"start-stop-daemon",
       {.shortWithValue = "anprsuxcNPIkORgd",
        .longWithValue = {"startas", "name", "pidfile", "chroot", "signal", "user", "exec", "chuid", "nicelevel",
                          "procsched", "iosched", "umask", "output", "retry", "group", "chdir", "notify-timeout",
                          "pid", "ppid"},
        .shortFlags = "HKSVTotqvbCm",
        .longFlags = {"start", "stop", "status", "help", "version", "test", "oknodo", "quiet", "verbose",
                      "background", "no-close", "make-pidfile", "remove-pidfile", "notify-await"},
        .programShort = "ax", .programLong = {"startas", "exec"},
        .programFromOption = true, .strict = true}},
      {"prlimit", {.shortWithValue = "po", .longWithValue = {"pid", "output"},
                   .longFlags = {"noheadings", "raw", "verbose", "help", "version", "core", "data", "nice", "fsize",
                                 "sigpending", "memlock", "rss", "nofile", "msgqueue", "rtprio", "stack", "cpu",
                                 "nproc", "as", "locks", "rttime"},
                   .noProgramShort = "p", .noProgramLong = {"pid"}}},
      {"xvfb-run", {.shortWithValue = "efnpsw",
                    .longWithValue = {"error-file", "auth-file", "server-num", "xauth-protocol", "server-args", "wait"},
                    .longFlags = {"auto-servernum", "help", "listen-tcp"}}},
  };
  auto found = grammars.find(name);
  return found == grammars.end() ? nullptr : &found->second;
}

// The long option a word names, as getopt_long finds it: the option itself
// or an abbreviation of exactly one. None for an option the grammar does
// not list, or an abbreviation of several.
std::optional<std::string> longOption(const RunnerGrammar& grammar, std::string_view written) {
  const std::set<std::string, std::less<>>* lists[] = {&grammar.longWithValue, &grammar.longFlags,
                                                       &grammar.noProgramLong};
  for (const auto* list : lists) {
    if (list->contains(written)) return std::string(written);
  }
  std::optional<std::string> match;
  for (const auto* list : lists) {
    for (const auto& name : *list) {
      if (!name.starts_with(written) || name == match) continue;
      if (match) return std::nullopt;
      match = name;
    }
  }
  return match;
}

// Wrappers whose first plain argument is not the program: the duration of
// timeout, the count of zsh's repeat.
const std::set<std::string>& wrappersWithOneArgument() {
  static const std::set<std::string> names = {"timeout", "repeat"};
  return names;
}

// A shell's name, with or without a version (bash5.2, zsh-5.9) or the
// restricted form's "r" (rbash, rzsh).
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

// The file a program word runs, found as the shell finds it (a word with a
// slash as it stands, otherwise along PATH), links followed.
std::optional<std::string> resolvedProgram(const std::string& word) {
  auto real = [](const std::string& path) -> std::optional<std::string> {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
    return std::string(buffer);
  };
  std::string path = word.starts_with("=") ? word.substr(1) : word;
  if (path.empty()) return std::nullopt;
  if (path.find('/') != std::string::npos) return real(path);
  const char* search = std::getenv("PATH");
  std::string_view dirs = search != nullptr ? search : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    auto colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    std::string candidate = (dir.empty() ? "." : dir) + "/" + path;
    if (::access(candidate.c_str(), X_OK) == 0) return real(candidate);
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

// Whether a program word runs a shell: by its name, by a name the system
// lists in /etc/shells, or by the file it resolves to.
bool isShell(const std::string& word, const std::string& name) {
  if (isShellName(name) || knownShells().names.contains(name)) return true;
  auto file = resolvedProgram(word);
  if (!file) return false;
  if (isShellName(programName(*file))) return true;
  struct stat info{};
  return ::stat(file->c_str(), &info) == 0 && knownShells().files.contains({info.st_dev, info.st_ino});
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

std::string lowercased(const std::string& text) { return UnicodeText::lowercased(text); }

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
  out.reserve(points.size());
  for (char32_t c : points) Utf8Text::append(out, c);
  return out;
}

bool isWhiteSpace(char32_t c) { return Utf16Text::isWhiteSpace(c); }

// What separates words for zsh: a carriage return, a form feed or a Unicode
// space is part of a word, so a "#" after one starts no comment.
bool isBlank(char32_t c) { return c == U' ' || c == U'\t'; }

bool isLetterOrNumber(char32_t c) {
  int8_t type = Utf16Text::category(c);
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

// NAME=value, zsh's and bash's NAME+=value, and an element NAME[key]=value.
bool isAssignment(const std::string& word) {
  if (word.empty() || word.front() == '-') return false;
  auto equals = word.find('=');
  if (equals == std::string::npos || equals == 0) return false;
  std::string_view target(word.data(), equals);
  if (target.ends_with('+')) target.remove_suffix(1);
  if (target.ends_with(']')) target = target.substr(0, target.find('['));
  if (target.empty()) return false;
  std::u32string name = codePoints(std::string(target));
  return std::all_of(name.begin(), name.end(), [](char32_t c) { return c == U'_' || isLetterOrNumber(c); });
}

// A word as the shell will see it, whether an unquoted part of it is a
// pattern or brace expansion (which makes the program it names unknowable),
// and whether any of it was quoted or escaped.
struct Word {
  std::string text;
  bool expands = false;
  bool quoted = false;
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
bool isDescriptorWord(const Word& word) {
  if (word.quoted || word.text.empty()) return false;
  if (std::all_of(word.text.begin(), word.text.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
  return word.text.size() > 2 && word.text.front() == '{' && word.text.back() == '}' &&
         isIdentifier(std::string_view(word.text).substr(1, word.text.size() - 2));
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

// Builtins that set the variables named in their arguments.
bool setsNamedVariables(std::string_view program) {
  static const std::set<std::string, std::less<>> names = {
      "typeset", "declare", "local", "export", "readonly", "integer", "float", "private", "read", "vared",
      "set", "print", "printf", "zparseopts", "getopts", "for", "select", "foreach", "unset", "mapfile",
      "readarray"};
  return names.contains(program);
}

// The variable a word sets or names (NAME, NAME=..., NAME+=..., NAME[key]=...),
// when it is one of those; a table's bare name counts only as the argument
// of a builtin that sets variables.
std::optional<std::string> codeVariableIn(const std::string& word, bool bareNameSets) {
  std::string_view name = word;
  auto end = name.find_first_of("=[");
  bool sets = end != std::string_view::npos;
  if (sets) name = name.substr(0, end);
  if (name.ends_with("+")) name.remove_suffix(1);
  if (isCodeVariable(name) || (isCommandTable(name) && (sets || bareNameSets))) return std::string(name);
  return std::nullopt;
}

// The variable that ${NAME=...}, ${NAME:=...} or zsh's ${NAME::=...}
// assigns within a word, when it is one of those.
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

// A zsh option name as zsh compares it: case and underscores ignored.
std::string optionSpelling(const std::string& word) {
  std::string out;
  for (char c : word) {
    if (c == '_') continue;
    out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return out;
}

ShellDecomposition decomposeAt(const std::string& command, int depth);

class Decomposer {
 public:
  // How far the reading goes: the whole text; a $( ) or <( ) substitution,
  // which ends at its unmatched ")"; or the body of a here-document, where
  // only substitutions count.
  enum class Mode { whole, substitution, heredoc };

  Decomposer(const std::u32string& chars, int depth, Mode mode) : chars_(chars), depth_(depth), mode_(mode) {}

  ShellDecomposition run(std::size_t begin = 0) {
    if (depth_ > kDeepestNesting) {
      fail("the command nests too deeply");
      end_ = chars_.size();
      return result_;
    }
    if (mode_ == Mode::heredoc) quote_ = Quote::heredoc;
    std::size_t i = begin;
    while (i < chars_.size() && !closed_) i = step(i);
    end_ = i;
    if (quote_ != Quote::none && quote_ != Quote::heredoc) fail("the command has an unbalanced quote");
    if (escape_) fail("the command ends in a trailing backslash");
    endSimpleCommand();
    if (!sawSubstitution_ && !sawOperator_ && !sawRedirection_ && !result_.failed && mode_ == Mode::whole) {
      auto argv = simpleArgv(utf8(chars_));
      if (argv && !argv->empty()) result_.argv = std::move(argv);
    }
    return result_;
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

  void hide(std::string reason) {
    if (!result_.unseen) result_.unseen = std::move(reason);
  }

  // Takes in what a nested reading found.
  void absorb(const ShellDecomposition& inner, bool asSubstitution) {
    auto& heads = asSubstitution ? substitutionHeads_ : result_.heads;
    heads.insert(heads.end(), inner.heads.begin(), inner.heads.end());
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
      if (unquoted && word_.text == "[[" && onlyKeywordsSoFar()) inCondition_ = true;
      else if (unquoted && word_.text == "]]") inCondition_ = false;
      words_.push_back(std::move(word_));
    }
    word_ = {};
    started_ = false;
    redirectTarget_ = false;
  }

  void endSimpleCommand() {
    flushWord();
    inCondition_ = false;
    if (mode_ != Mode::heredoc) collectHeads(words_);
    result_.heads.insert(result_.heads.end(), substitutionHeads_.begin(), substitutionHeads_.end());
    words_.clear();
    substitutionHeads_.clear();
  }

  void noteSubstitution() {
    word_.text += "$()";
    started_ = true;
    sawSubstitution_ = true;
  }

  // Reads the substitution whose "(" is at `open` with the same rules as
  // everything else, so quotes, comments and nested parentheses inside it
  // cannot end it early; returns the index after its ")".
  std::size_t parenthesised(std::size_t open, bool inWord = true) {
    Decomposer inner(chars_, depth_ + 1, Mode::substitution);
    absorb(inner.run(open + 1), true);
    if (inWord) noteSubstitution();
    return inner.end();
  }

  // An arithmetic expression from `from` on, up to its "))" (`close` is
  // ")") or "]" ($[ ]): no comment, here-document or operator counts in it,
  // only the substitutions it holds run. None when the text does not close
  // as arithmetic; "((" then opens two subshells.
  std::optional<std::size_t> arithmetic(std::size_t from, char32_t open, char32_t close) {
    int level = 0;
    std::size_t i = from;
    while (i < chars_.size()) {
      char32_t c = chars_[i];
      if (c == U'\\') {
        i += 2;
        continue;
      }
      if (c == U'$' && at(i + 1) == U'(' && !atEnd(i + 1)) {
        if (at(i + 2) == U'(' && !atEnd(i + 2)) {
          if (auto end = arithmetic(i + 3, U'(', U')')) {
            i = *end;
            continue;
          }
        }
        i = parenthesised(i + 1, false);
        continue;
      }
      if (c == U'$' && at(i + 1) == U'[' && !atEnd(i + 1)) {
        auto end = arithmetic(i + 2, U'[', U']');
        if (!end) return std::nullopt;
        i = *end;
        continue;
      }
      if (c == U'`') {
        i = backquoted(i, false);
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

  bool onlyKeywordsSoFar() const {
    return std::all_of(words_.begin(), words_.end(),
                       [](const Word& word) { return !word.quoted && keywords().contains(word.text); });
  }

  // A backquoted substitution ends at the next backquote that no backslash
  // escapes; inside it a backslash only escapes "\", "`" and "$".
  std::size_t backquoted(std::size_t open, bool inWord = true) {
    std::u32string inner;
    std::size_t i = open + 1;
    for (; i < chars_.size() && chars_[i] != U'`'; ++i) {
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
    absorb(decomposeAt(utf8(inner), depth_ + 1), true);
    if (inWord) noteSubstitution();
    return std::min(i + 1, chars_.size());
  }

  // The index of the ")" that closes the group opened at `open`, honouring
  // quotes and escapes; none when the group does not close soon enough.
  std::optional<std::size_t> groupEnd(std::size_t open) const {
    constexpr std::size_t kLongestGroup = 4096;
    int level = 0;
    char32_t quote = 0;
    for (std::size_t i = open; i < chars_.size() && i < open + kLongestGroup; ++i) {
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

  bool commandHasProgramWord() const {
    return std::any_of(words_.begin(), words_.end(), [](const Word& word) {
      return !keywords().contains(word.text) && !isAssignment(word.text);
    });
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
    std::u32string flags = chars_.substr(open + 1, close ? *close - open - 1 : std::u32string::npos);
    if (flags.find(U'e') != std::u32string::npos) hide("the (e) flag of a parameter expansion runs its value as code");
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
        Decomposer inner(body, depth_ + 1, Mode::heredoc);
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
      if (auto end = arithmetic(i + 3, U'(', U')')) {
        noteSubstitution();
        return *end;
      }
    }
    if (c == U'$' && at(i + 1) == U'[' && !atEnd(i + 1)) {
      if (auto end = arithmetic(i + 2, U'[', U']')) {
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
      sawOperator_ = true;
      return lineEnd == std::u32string::npos ? chars_.size() : lineEnd;
    }
    if ((c == U'{' || c == U'}') && !braceStandsAlone(i)) {
      append(c, true);
      return i + 1;
    }
    // (( ... )) where a command may start is arithmetic.
    if (c == U'(' && at(i + 1) == U'(' && !atEnd(i + 1) && !started_ && !inCondition_ && onlyKeywordsSoFar()) {
      if (auto end = arithmetic(i + 2, U'(', U')')) {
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

  void checkCodeVariables(const std::vector<Word>& words) {
    bool setter = std::any_of(words.begin(), words.end(), [](const Word& word) {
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

  // The words from `from` on, read as a command of their own.
  void collectCommand(const std::vector<Word>& words, std::size_t from) {
    collectHeads(std::vector<Word>(words.begin() + static_cast<std::ptrdiff_t>(std::min(from, words.size())), words.end()));
  }

  void collectText(const std::string& text) { absorb(decomposeAt(text, depth_ + 1), false); }

  // A shell started with its arguments: a -c text is read like the command
  // itself; without one it reads its commands from a file or standard input.
  void collectShell(const std::vector<Word>& words, std::size_t i, const std::string& name) {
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
  void collectFind(const std::vector<Word>& words, std::size_t i) {
    static const std::set<std::string> actions = {"-exec", "-execdir", "-ok", "-okdir"};
    for (std::size_t j = i + 1; j < words.size(); ++j) {
      if (!actions.contains(words[j].text)) continue;
      std::size_t k = j + 1;
      while (k < words.size() && words[k].text != ";" && words[k].text != "+") ++k;
      collectHeads(std::vector<Word>(words.begin() + static_cast<std::ptrdiff_t>(j + 1),
                                     words.begin() + static_cast<std::ptrdiff_t>(k)));
      j = k;
    }
  }

  // trap's first argument is a command text run when the signal comes.
  void collectTrap(const std::vector<Word>& words, std::size_t i) {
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
  void collectEmulate(const std::vector<Word>& words, std::size_t i) {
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
  void checkAliases(const std::vector<Word>& words, std::size_t i, const std::string& name) {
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

  bool hasArgument(const std::vector<Word>& words, std::size_t i) const { return i + 1 < words.size(); }

  // The name a program word is read by: its own, or, when that is no
  // program the guard reads through, the name of the file it links to.
  static std::string runnerName(const std::string& word) {
    std::string name = programName(word);
    auto known = [](const std::string& candidate) {
      return wrappers().contains(candidate) || runnerGrammar(candidate) != nullptr || isShellName(candidate) ||
             candidate == "su" || candidate == "runuser" || candidate == "find";
    };
    if (known(name)) return name;
    if (auto file = resolvedProgram(word)) {
      std::string target = programName(*file);
      if (known(target)) return target;
    }
    return name;
  }

  bool optionWith(const std::vector<Word>& words, std::size_t i, char letter) const {
    return std::any_of(words.begin() + static_cast<std::ptrdiff_t>(i + 1), words.end(), [&](const Word& word) {
      return word.text.starts_with("-") && word.text.find(letter) != std::string::npos;
    });
  }

  // A program that starts the program named after its options and plain
  // arguments, or runs a command text through a shell. The words it takes
  // before the program are compared with the deny list as well, so an
  // option misread here cannot hide the program.
  void collectProgramRunner(const std::vector<Word>& words, std::size_t i, const std::string& name,
                            const RunnerGrammar& grammar) {
    std::size_t j = i + 1;
    // Under another name setarch takes the architecture from that name.
    if (programName(words[i].text) == name) {
      for (std::size_t k = 0; k < grammar.leadingOperands && j < words.size() && !words[j].text.starts_with("-");
           ++k, ++j) {
        result_.heads.push_back(words[j].text);
      }
    }
    bool startsNothing = false;
    std::optional<std::string> text;
    std::vector<Word> plain;     // plain words among the options of a program that permutes them
    std::vector<Word> programs;  // the values of its program options, when the plain words are their arguments
    auto takeValue = [&](const Word& value, bool program, bool output, bool environment, bool library) {
      if (program && grammar.programFromOption) programs.push_back(value);
      else if (program) collectHeads({value});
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
        auto longName = longOption(grammar, std::string_view(option).substr(2, equals == std::string::npos
                                                                                  ? std::string::npos
                                                                                  : equals - 2));
        if (!longName) {
          if (!grammar.strict) continue;
          fail("wrapper options for " + name + " cannot be decomposed safely");
          return;
        }
        if (grammar.noProgramLong.contains(*longName)) startsNothing = true;
        if (!grammar.longWithValue.contains(*longName)) continue;
        std::optional<Word> value;
        if (equals != std::string::npos) {
          value = Word{option.substr(equals + 1), words[j].expands, words[j].quoted};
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
        std::optional<Word> value;
        if (k + 1 < option.size()) {
          value = Word{option.substr(k + 1), words[j].expands, words[j].quoted};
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
      for (const Word& program : programs) {
        std::vector<Word> command = {program};
        command.insert(command.end(), plain.begin(), plain.end());
        collectHeads(command);
      }
      return;
    }
    for (std::size_t k = 0; k < grammar.operands && j < words.size(); ++k, ++j) result_.heads.push_back(words[j].text);
    if (grammar.onlyCommandText || grammar.commandTextAfterOperands) {
      bool marked = j < words.size() && (words[j].text == "-c" || words[j].text == "--command");
      if (marked) ++j;
      if (marked || grammar.onlyCommandText) {
        for (std::size_t k = j; k < words.size(); ++k) text = text.value_or("") + (k > j ? " " : "") + words[k].text;
        if (text) collectText(*text);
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
  void collectSu(const std::vector<Word>& words, std::size_t i, const std::string& name) {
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
  bool collectRunner(const std::vector<Word>& words, std::size_t i, const std::string& name) {
    if (name == "." || name == "source") {
      hide(name + " runs the commands of a file");
    } else if (isShell(words[i].text, name)) {
      collectShell(words, i, name);
    } else if (name == "su" || name == "runuser") {
      collectSu(words, i, name);
    } else if (const RunnerGrammar* grammar = runnerGrammar(name)) {
      collectProgramRunner(words, i, name, *grammar);
    } else if (name == "zstyle" && i + 1 < words.size() && words[i + 1].text.starts_with("-") &&
               words[i + 1].text.find('e') != std::string::npos) {
      // zstyle -e PATTERN STYLE TEXT...: the text is evaluated when the style is looked up.
      std::string text;
      for (std::size_t j = i + 4; j < words.size(); ++j) text += (text.empty() ? "" : " ") + words[j].text;
      collectText(text);
    } else if (name == "find") {
      collectFind(words, i);
    } else if (name == "trap") {
      collectTrap(words, i);
    } else if (name == "emulate") {
      collectEmulate(words, i);
    } else if (name == "watch") {
      // watch hands its words, joined, to sh -c.
      std::string text;
      for (std::size_t j = i + 1; j < words.size(); ++j) text += (text.empty() ? "" : " ") + words[j].text;
      if (text.starts_with("-")) {
        fail("wrapper options for watch cannot be decomposed safely");
      } else {
        collectText(text);
      }
    } else if (name == "hash" && std::any_of(words.begin() + static_cast<std::ptrdiff_t>(i + 1), words.end(),
                                             [](const Word& word) { return word.text.find('=') != std::string::npos; })) {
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
                                              [](const Word& word) {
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

  void collectHeads(const std::vector<Word>& words) {
    checkCodeVariables(words);
    std::size_t i = 0;
    while (i < words.size() && isAssignment(words[i].text)) ++i;
    for (; i < words.size(); ++i) {
      const Word& word = words[i];
      if (word.text == "case" && mode_ == Mode::substitution) {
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

  const std::u32string& chars_;
  int depth_;
  Mode mode_;
  ShellDecomposition result_;
  std::vector<Word> words_;
  Word word_;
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
  bool closed_ = false;
  std::size_t end_ = 0;
  std::vector<std::string> substitutionHeads_;
  bool sawSubstitution_ = false;
  bool sawOperator_ = false;
  bool sawRedirection_ = false;
};

ShellDecomposition decomposeAt(const std::string& command, int depth) {
  std::u32string chars = codePoints(command);
  return Decomposer(chars, depth, Decomposer::Mode::whole).run();
}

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
  // A link that gives a denied program another name runs it all the same.
  if (!denied.empty()) {
    for (const auto& head : reading.heads) {
      auto file = resolvedProgram(head);
      std::string name = file ? programName(*file) : "";
      if (file && denied.contains(name)) {
        return MCPToolError{Code::policyDenied, name + " is on the Shell denylist.", {{"executable", name}}};
      }
    }
  }

  // While programs are denied, one that runs commands the guard cannot read
  // could run any of them.
  auto unseenRefusal = [&]() -> std::optional<MCPToolError> {
    if (denied.empty() || !reading.unseen) return std::nullopt;
    return MCPToolError{Code::policyDenied,
                        "This command cannot be checked against the Shell denylist: " + *reading.unseen +
                            ", so the guard cannot see what would run.",
                        {{"mode", "denylist"}}};
  };

  if (!lists.allowlist.empty()) {
    if (reading.failed) {
      return MCPToolError{Code::policyDenied,
                          "This command cannot be checked against the Shell allowlist: " +
                              reading.reason.value_or("it cannot be decomposed") + ".",
                          {{"mode", "allowlist"}}};
    }
    if (auto refusal = unseenRefusal()) return refusal;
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
  if (auto refusal = unseenRefusal()) return refusal;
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
