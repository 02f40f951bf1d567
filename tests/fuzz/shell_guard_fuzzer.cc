// Command text as a client's Shell call carries it, through the guard's
// public entry points in both modes: no input may crash or hang them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/server_config.h"
#include "fuzz_environment.h"
#include "system/shell_guard.h"

using namespace nurlo;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::prepareEnvironment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the mode and whether an allow list is configured.
  const uint8_t choice = data[0];
  const std::string command(reinterpret_cast<const char*>(data + 1), size - 1);
  const CommandMode mode = (choice & 1) ? CommandMode::osascript : CommandMode::shell;
  ShellLists lists{{}, PolicySettings().shellDenylist};
  if (choice & 2) lists.allowlist = {"ls", "echo", "git status", "cat"};

  auto refusal = ShellGuard::evaluate(command, mode, lists);
  ShellGuard::plan(command, mode, lists);
  if (refusal) {
    fuzzing::require(refusal->result().isError.value_or(false), "a refusal is not an error result");
  }
  return 0;
}
