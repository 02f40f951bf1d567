// What judging a long Shell command takes: one command of about 200 kB per
// run, built to make the guard's reading costly, judged against the default
// deny list. Prints the wall and processor time of the judgement and the
// process's peak memory, so run each command in a process of its own.
// Commands: sums ("$((1+" 40,000 times), arithmetic ("$((" 100,000 times),
// arithmetic-in-substitutions ("$(($((" 50,000 times), unclosed-then-commands
// (30 unclosed "$((1+", then "a;" 100,000 times), substitutions-in-arithmetic
// (15 "$((1+$(a;", then "a;" 100,000 times), groups ("a(" 100,000 times),
// commands ("echo a; " 25,000 times), runners ("setsid " 20,000 times, then ls).
// Usage: shell_guard_bench COMMAND
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>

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
  return "";
}

double processorSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || command(argv[1]).empty()) {
    std::fprintf(stderr,
                 "usage: shell_guard_bench sums|arithmetic|arithmetic-in-substitutions|unclosed-then-commands|"
                 "substitutions-in-arithmetic|groups|commands|runners\n");
    return 2;
  }
  const std::string text = command(argv[1]);
  const nurlo::ShellLists lists{{}, nurlo::PolicySettings().shellDenylist};
  const double processorStart = processorSeconds();
  const auto started = std::chrono::steady_clock::now();
  auto refusal = nurlo::ShellGuard::evaluate(text, nurlo::CommandMode::shell, lists);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double processor = processorSeconds() - processorStart;
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("%s: %zu bytes judged in %.3f s (%.3f s of processor), peak %ld MB: %s\n", argv[1], text.size(), took,
              processor, usage.ru_maxrss / 1024, refusal ? refusal->message.substr(0, 100).c_str() : "allowed");
  return 0;
}
