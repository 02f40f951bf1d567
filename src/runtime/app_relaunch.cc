/*
 * Decides from a set of facts whether the process should start again as its packaged app, and if
 * so runs the opening tool and waits for it to end. relaunchIfNeeded() spawns only when needed()
 * agrees, and a failure gives Outcome::stay, so the caller carries on in this process.
 */
#include "runtime/app_relaunch.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "runtime/server_entry.h"
#include "support/child_reaping.h"
#include "support/warn.h"

extern char** environ;

namespace nurlo::AppRelaunch {

Facts processFacts() {
  Facts facts;
  facts.standardInputFromClient = standardInputIsFromAClient();
  if (const char* service = std::getenv("XPC_SERVICE_NAME")) facts.serviceName = service;
  return facts;
}

bool needed(const Facts& facts) {
  if (facts.standardInputFromClient) return false;
  // The closing dot keeps a longer identifier from matching: "application.a.b." is no prefix of
  // "application.a.bc.1".
  if (facts.serviceName.starts_with("application." + facts.bundleIdentifier + ".")) return false;
  if (!facts.bundlePath || std::filesystem::path(*facts.bundlePath).extension() != ".app") return false;
  return true;
}

Outcome relaunchIfNeeded(const Facts& facts, const std::string& openTool) {
  if (!needed(facts)) return Outcome::stay;
  std::vector<std::string> arguments = {openTool, "-n", *facts.bundlePath};
  // These pointers reach into `arguments`, which must stay unchanged until the spawn returns.
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (int error = ::posix_spawn(&pid, openTool.c_str(), nullptr, nullptr, argv.data(), environ); error != 0) {
    warn(std::string("could not relaunch the packaged app through Launch Services: ") + std::strerror(error));
    return Outcome::stay;
  }
  const int status = ChildReaping::reap(pid);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Outcome::relaunched;
  warn("could not relaunch the packaged app through Launch Services");
  return Outcome::stay;
}

}  // namespace nurlo::AppRelaunch
