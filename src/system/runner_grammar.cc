/*
 * Holds a table of how programs that start another program read their arguments, with two lookups
 * on it. The reading of a command's words first asks find for the entry of the program's name,
 * then walks the words after that name by it. For a word that begins with two dashes and names an
 * option, longOption gives the full listed name, which is then looked up in the entry's sets to
 * learn whether a value follows. An entry therefore decides at which word the started program is
 * looked for. The entries are shared and never change once built.
 */
#include "system/runner_grammar.h"

#include <map>

namespace nurlo {

namespace {

// setarch under its own name or one of its personalities' names.
RunnerGrammar setarchGrammar(std::size_t leadingOperands) {
  // The table passes 1 for setarch itself and 0 for the names that already are the architecture.
  // The long flags matter although strict is off: they make a short abbreviation ambiguous.
  // "--vers" can only be version, so no program is expected, while "--ver" also fits verbose and
  // is passed over as a plain flag. With list, help or version given, the reader returns before it
  // comes to shellWithoutProgram, so "setarch --list" is not reported as starting a shell.
  return {.leadingOperands = leadingOperands,
          .longFlags = {"32bit", "fdpic-funcptrs", "short-inode", "addr-compat-layout", "addr-no-randomize",
                        "whole-seconds", "sticky-timeouts", "read-implies-exec", "mmap-page-zero", "3gb", "4gb",
                        "uname-2.6", "verbose", "list", "help", "version"},
          .noProgramShort = "hV",
          .noProgramLong = {"list", "help", "version"},
          .shellWithoutProgram = true};
}

}  // namespace

// The match is exact and case-sensitive, so the caller passes a bare program name, not a path.
// Null also tells the caller to try the name of the file that the program word links to.
const RunnerGrammar* RunnerGrammar::find(std::string_view name) {
  // Built on the first call. Designated initializers must keep the order in which the fields are
  // declared, and fields left out stay empty, zero or false. An option whose value is the next
  // word has to be among the options with a value: in "ionice -c 2 make" the listed c consumes "2"
  // and make is the program; unlisted, "2" would be taken for the program. A no-program option
  // that takes a value belongs in both lists, as ionice's p does.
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
  // The pointer leads into the static map, so it stays valid between calls and the caller must not
  // delete it.
  return found == grammars.end() ? nullptr : &found->second;
}

// Expects the word without its dashes and without "=value". On none the caller passes over the
// word as a flag without a value, or gives up on the command when the grammar is strict. An empty
// word is a prefix of every name, so it yields a name just when the grammar lists a single one, as
// for taskset.
std::optional<std::string> RunnerGrammar::longOption(std::string_view written) const {
  // The program, output, environment and library sets are not searched, so a name in one of them
  // must be repeated here, as fakeroot's "faked" is in longWithValue.
  const std::set<std::string, std::less<>>* lists[] = {&longWithValue, &longFlags, &noProgramLong};
  // Exact names go first, in all three lists, because one name can begin another: strace's "trace"
  // must not count as ambiguous on account of "trace-path".
  for (const auto* list : lists) {
    if (list->contains(written)) return std::string(written);
  }
  std::optional<std::string> match;
  for (const auto* list : lists) {
    for (const auto& name : *list) {
      // A name may stand in two lists, as setarch's "version" does in longFlags and noProgramLong;
      // the second sighting is the same option, not a rival match.
      if (!name.starts_with(written) || name == match) continue;
      // A second, different name settles it: for xvfb-run "server" fits both server-args and
      // server-num, so neither is chosen.
      if (match) return std::nullopt;
      match = name;
    }
  }
  return match;
}

}  // namespace nurlo
