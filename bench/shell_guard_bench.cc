// What judging a long Shell command takes: one command of about 200 kB per
// run, built to make the guard's reading costly, judged against the default
// deny list. Prints the wall and processor time of the judgement and the
// process's peak memory, so run each command in a process of its own.
// Commands: sums ("$((1+" 40,000 times), arithmetic ("$((" 100,000 times),
// arithmetic-in-substitutions ("$(($((" 50,000 times), unclosed-then-commands
// (30 unclosed "$((1+", then "a;" 100,000 times), substitutions-in-arithmetic
// (15 "$((1+$(a;", then "a;" 100,000 times), groups ("a(" 100,000 times),
// commands ("echo a; " 25,000 times), runners ("setsid " 20,000 times, then ls),
// conditions ("[[ " 66,666 times), keywords-then-arithmetic ("if " 33,333 times,
// then "((1)) " 16,666 times), group-runners ("sg g " 40,000 times; with an
// allow list as well, judged as the Shell tool judges it), names (28,571
// distinct program names, each looked up along PATH), daemon-programs
// (start-stop-daemon with 20,000 program options, then 40,000 plain words),
// unclosed-flags ("$((" then "${(" 66,666 times).
// Usage: shell_guard_bench COMMAND
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "support/cpu_seconds.h"
#include "config/server_config.h"
#include "system/shell_guard.h"

namespace {

std::string repeated(const std::string& piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

std::string command(const std::string& kind) {
  if (kind == "sums") return repeated("$((1+", 40'000);
  if (kind == "arithmetic") return repeated("$((", 100'000);
  if (kind == "arithmetic-in-substitutions") return repeated("$(($((", 50'000);
  if (kind == "unclosed-then-commands") return repeated("$((1+", 30) + repeated("a;", 100'000);
  if (kind == "substitutions-in-arithmetic") return repeated("$((1+$(a;", 15) + repeated("a;", 100'000);
  if (kind == "groups") return repeated("a(", 100'000);
  if (kind == "commands") return repeated("echo a; ", 25'000);
  if (kind == "runners") return repeated("setsid ", 20'000) + "ls";
  if (kind == "conditions") return repeated("[[ ", 66'666);
  if (kind == "keywords-then-arithmetic") return repeated("if ", 33'333) + repeated("((1)) ", 16'666);
  if (kind == "group-runners" || kind == "group-runners-allowlist") return repeated("sg g ", 40'000);
  if (kind == "names") {
    std::string out;
    for (int i = 0; i < 28'571; ++i) out += "p" + std::to_string(100'000 + i) + ";";
    return out;
  }
  if (kind == "daemon-programs") return "start-stop-daemon " + repeated("-x a ", 20'000) + repeated("b ", 40'000);
  if (kind == "unclosed-flags") return "$((" + repeated("${(", 66'666);
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || command(argv[1]).empty()) {
    std::fprintf(stderr,
                 "usage: shell_guard_bench sums|arithmetic|arithmetic-in-substitutions|unclosed-then-commands|"
                 "substitutions-in-arithmetic|groups|commands|runners|conditions|keywords-then-arithmetic|"
                 "group-runners|group-runners-allowlist|names|daemon-programs|unclosed-flags\n");
    return 2;
  }
  const std::string text = command(argv[1]);
  nurlo::ShellLists lists{{}, nurlo::PolicySettings().shellDenylist};
  if (std::string(argv[1]).ends_with("-allowlist")) lists.allowlist = {"ls", "git"};
  const double processorStart = nurlo::bench::processSeconds();
  const auto started = std::chrono::steady_clock::now();
  auto judged = nurlo::ShellGuard::judge(text, nurlo::CommandMode::shell, lists);
  const std::optional<nurlo::MCPToolError> refusal =
      judged ? std::nullopt : std::optional<nurlo::MCPToolError>(judged.error());
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double processor = nurlo::bench::processSeconds() - processorStart;
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("%s: %zu bytes judged in %.3f s (%.3f s of processor), peak %ld MB: %s\n", argv[1], text.size(), took,
              processor, usage.ru_maxrss / 1024, refusal ? refusal->message.substr(0, 100).c_str() : "allowed");
  return 0;
}
