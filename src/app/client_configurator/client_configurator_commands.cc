// The process layer of the client set-up: running a client's own tool,
// finding processes by their command line, and the Ollama models.
#include <signal.h>

#include <filesystem>

#include "app/client_configurator/client_configurator.h"
#include "app/client_configurator/client_process.h"
#include "app/client_configurator/client_tool_output.h"
#include "app/user_defaults.h"
#include "platform/platform.h"
#include "support/unicode_text.h"

namespace nurlo {
namespace {

// Child processes are started through ClientProcess::run, with the home folder and a time limit
// taken from settings_, and ClientToolOutput turns what they print into a failure sentence,
// process ids or model names. runClientCommand reports why a tool failed, while processIDs and
// listOllamaModels answer a process that could not be run with an empty list. sanitizedModel falls
// back on the model listing only after the caller's text and the stored default. ollamaRunning
// starts no process and looks at the workspace's running applications instead.
constexpr const char* kDefaultSearchPath = "/usr/bin:/bin:/usr/sbin:/sbin";
constexpr const char* kDefaultModel = "llama3.2:3b";
// A client's tool is heard only for why it failed, in a few sentences.
constexpr std::size_t kKeptOfAClientsWords = 64 * 1024;

}  // namespace

// Succeeds only when the tool ended in time with status 0. The message has a second use besides
// being shown: the upsert methods search it for a complaint that the entry already exists, so the
// tool's own words have to stay in it.
std::expected<void, ConfigError> ClientConfigurator::runClientCommand(const std::string& name,
                                                                      const std::vector<std::string>& arguments) const {
  auto path = command(name);
  if (!path) {
    std::string message = name + " is not installed or could not be found.";
    if (name == "claude") {
      message += " Install Claude Code, or use Create snippet on the Manual row to connect a client by hand.";
    }
    return std::unexpected(ConfigError{std::move(message)});
  }
  const char* inherited = std::getenv("PATH");
  // The tool's own folder leads PATH, so helpers installed beside it are found even when the
  // inherited PATH lacks that folder: /opt/homebrew/bin/claude gives "/opt/homebrew/bin:" followed
  // by the inherited value.
  const std::string folder = std::filesystem::path(*path).parent_path().string();
  auto outcome = ClientProcess::run({.executable = *path,
                                     .arguments = arguments,
                                     .environment = ClientProcess::environmentWithPath(
                                         folder + ":" + (inherited ? inherited : kDefaultSearchPath)),
                                     .workingFolder = settings_.home,
                                     .timeout = settings_.commandTimeout,
                                     .kept = kKeptOfAClientsWords});
  if (!outcome) return std::unexpected(ConfigError{"Could not run " + name + ": " + outcome.error() + "."});
  // Looked at before the status: a tool that answers the time-out's SIGTERM by exiting with 0
  // would otherwise count as a success.
  if (outcome->timedOut) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(settings_.commandTimeout).count();
    return std::unexpected(
        ConfigError{name + " did not finish within " + std::to_string(seconds) + " seconds."});
  }
  if (outcome->status == 0) return {};
  std::string message = ClientToolOutput::failureText(outcome->errors, outcome->output);
  // A tool that fails without a word still yields a sentence, such as "openclaw exited with status
  // 3."
  if (message.empty()) message = name + " exited with status " + std::to_string(outcome->status) + ".";
  // The tool's own words are followed by ours: ended as a sentence, they
  // don't run into what to do next.
  if (!message.ends_with('.') && !message.ends_with('!') && !message.ends_with('?')) message += '.';
  return std::unexpected(ConfigError{message});
}

std::vector<pid_t> ClientConfigurator::processIDs(const std::string& needle) const {
  // The empty titles in "pid=,command=" suppress the header line, and ww lifts the width limit, so
  // a needle far along a long command line is still found. No kept limit is set, because a cut in
  // the middle would lose processes.
  auto outcome = ClientProcess::run({.executable = "/bin/ps",
                                     .arguments = {"-axww", "-o", "pid=,command="},
                                     .environment = ClientProcess::environmentWithPath(kDefaultSearchPath),
                                     .workingFolder = settings_.home,
                                     .timeout = settings_.lookupTimeout});
  if (!outcome) return {};
  return ClientToolOutput::processIDs(outcome->output, needle);
}

// An empty list can mean that ollama was not found, that it did not start, or that it named no
// models; callers cannot tell these apart.
std::vector<std::string> ClientConfigurator::listOllamaModels() const {
  auto path = knownCommand("ollama");
  if (!path) path = command("ollama");
  if (!path) return {};
  auto outcome = ClientProcess::run({.executable = *path,
                                     .arguments = {"list"},
                                     .environment = ClientProcess::environmentWithPath(
                                         std::getenv("PATH") ? std::getenv("PATH") : kDefaultSearchPath),
                                     .workingFolder = settings_.home,
                                     .timeout = settings_.commandTimeout});
  if (!outcome) return {};
  return ClientToolOutput::ollamaModels(outcome->output);
}

// The result is never empty. A candidate made up only of characters the filter drops counts as
// missing, and the next source is tried.
std::string ClientConfigurator::sanitizedModel(const std::optional<std::string>& model) const {
  // Whatever ends up here is written into a shell script, so the stored
  // default and the listed names pass the same filter as the user's text.
  std::string name = ClientToolOutput::modelCharacters(UnicodeText::trimmed(model.value_or("")));
  if (!name.empty()) return name;
  if (auto stored = UserDefaults(settings_.home).string("qorvel.ollamaModel")) {
    name = ClientToolOutput::modelCharacters(*stored);
    if (!name.empty()) return name;
  }
  // Last because it starts a process, which may take up to commandTimeout; a usable text or stored
  // default returns before this.
  for (const std::string& listed : listOllamaModels()) {
    name = ClientToolOutput::modelCharacters(listed);
    if (!name.empty()) return name;
  }
  return kDefaultModel;
}

bool ClientConfigurator::ollamaRunning() const {
  for (const RunningApplication& app : workspace().runningApplications()) {
    if (app.terminated) continue;
    if (app.bundlePath && std::filesystem::path(*app.bundlePath).lexically_normal().filename() == "Ollama.app") {
      return true;
    }
    // Either sign is enough. The bundle's folder name must match exactly, while the identifier may
    // hold "ollama" anywhere and in any case, so a renamed bundle is still recognised.
    if (app.bundleIdentifier &&
        UnicodeText::lowercased(*app.bundleIdentifier).find("ollama") != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace nurlo
