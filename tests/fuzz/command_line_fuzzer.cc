// A worker's command line, as a client's configuration or a user types it:
// no arguments may crash the parser; the same arguments give the same
// outcome; "--help" or "--version" first wins over all but a "--config"; a refusal says why;
// and a configuration it hands on to serve or install over HTTP passes the
// checks that refuse an exposed or incomplete set-up.
//
// The input is the arguments, separated by NUL bytes. The argument after the
// first "--config" is taken as the contents of the file it then names.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/command_line.h"
#include "fuzz_environment.h"
#include "support/file_io.h"
#include "support/user_paths.h"

using namespace nurlo;

namespace {

// The outcome's kind, and its message when it is a refusal.
std::pair<size_t, std::string> summary(const Invocation& invocation) {
  const auto* failure = std::get_if<Invocation::Failure>(&invocation.outcome);
  return {invocation.outcome.index(), failure ? failure->message : std::string()};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::prepareEnvironment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string configPath = UserPaths::home() + "/command-line-fuzz.json";
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  while (!input.empty()) {
    const size_t end = input.find('\0');
    args.emplace_back(input.substr(0, end));
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }
  const auto at = std::find(args.begin(), args.end(), "--config");
  const bool configured = at != args.end();
  if (configured && at + 1 != args.end()) {
    if (!FileIO::writeAtomically(configPath, *(at + 1))) return 0;
    *(at + 1) = configPath;
  }

  const ServerConfig base;
  const Invocation invocation = parseInvocation(args, base);
  fuzzing::require(summary(parseInvocation(args, base)) == summary(invocation),
                   "the same arguments gave another outcome");
  // The configuration file is read before any other argument is looked at.
  if (!configured && !args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    fuzzing::require(std::holds_alternative<Invocation::Help>(invocation.outcome), "--help first did not help");
  }
  if (!configured && !args.empty() && (args[0] == "--version" || args[0] == "-v")) {
    fuzzing::require(std::holds_alternative<Invocation::Version>(invocation.outcome), "--version first did not win");
  }
  if (const auto* help = std::get_if<Invocation::Help>(&invocation.outcome)) {
    fuzzing::require(help->text == usage(), "help printed another text than the usage");
  }
  if (const auto* failure = std::get_if<Invocation::Failure>(&invocation.outcome)) {
    fuzzing::require(!failure->message.empty(), "a refusal says nothing");
  }
  if (const auto* serve = std::get_if<Invocation::Serve>(&invocation.outcome)) {
    fuzzing::require(!validateSettings(serve->config), "a set-up the checks refuse was handed on to serve");
  }
  if (const auto* install = std::get_if<Invocation::Install>(&invocation.outcome)) {
    fuzzing::require(install->config.transport == TransportKind::http, "a launch agent would not serve HTTP");
    fuzzing::require(!validateSettings(install->config), "a set-up the checks refuse was handed on to install");
  }
  return 0;
}
