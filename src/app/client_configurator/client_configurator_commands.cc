// The process layer of the client set-up: running a client's own tool,
// finding processes by their command line, and the Ollama models.
#include <signal.h>

#include <charconv>
#include <filesystem>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "app/client_configurator/client_configurator.h"
#include "app/client_configurator/client_process.h"
#include "app/user_defaults.h"
#include "platform/platform.h"
#include "support/ascii_text.h"
#include "support/unicode_text.h"
#include "support/utf16_text.h"
#include "support/utf8_text.h"

namespace nurlo {
namespace {

constexpr const char* kDefaultSearchPath = "/usr/bin:/bin:/usr/sbin:/sbin";
constexpr const char* kDefaultModel = "llama3.2:3b";

std::vector<std::string> nonEmptyLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string text = Utf8Text::repaired(bytes);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// Letters, marks and digits of every script, and ". _ : -".
std::string modelCharacters(const std::string& text) {
  std::string kept;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  for (int32_t offset = 0; offset < length;) {
    int32_t start = offset;
    UChar32 c;
    U8_NEXT(bytes, offset, length, c);
    if (c < 0) continue;
    bool allowed = c == '.' || c == '_' || c == ':' || c == '-' ||
                   (Utf16Text::categoryMask(static_cast<char32_t>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
    if (allowed) kept.append(text, static_cast<size_t>(start), static_cast<size_t>(offset - start));
  }
  return kept;
}

}  // namespace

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
  const std::string folder = std::filesystem::path(*path).parent_path().string();
  auto outcome = ClientProcess::run({.executable = *path,
                                     .arguments = arguments,
                                     .environment = ClientProcess::environmentWithPath(
                                         folder + ":" + (inherited ? inherited : kDefaultSearchPath)),
                                     .workingFolder = settings_.home,
                                     .timeout = settings_.commandTimeout});
  if (!outcome) return std::unexpected(ConfigError{"Could not run " + name + ": " + outcome.error() + "."});
  if (outcome->timedOut) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(settings_.commandTimeout).count();
    return std::unexpected(
        ConfigError{name + " did not finish within " + std::to_string(seconds) + " seconds."});
  }
  if (outcome->status == 0) return {};
  std::string message;
  for (const std::string* stream : {&outcome->errors, &outcome->output}) {
    std::string text = UnicodeText::trimmed(Utf8Text::repaired(*stream));
    if (text.empty()) continue;
    if (!message.empty()) message += "\n";
    message += text;
  }
  if (message.empty()) message = name + " exited with status " + std::to_string(outcome->status) + ".";
  return std::unexpected(ConfigError{message});
}

std::vector<pid_t> ClientConfigurator::processIDs(const std::string& needle) const {
  auto outcome = ClientProcess::run({.executable = "/bin/ps",
                                     .arguments = {"-axww", "-o", "pid=,command="},
                                     .environment = ClientProcess::environmentWithPath(kDefaultSearchPath),
                                     .workingFolder = settings_.home,
                                     .timeout = settings_.lookupTimeout});
  std::vector<pid_t> pids;
  if (!outcome) return pids;
  for (const std::string& raw : nonEmptyLines(outcome->output)) {
    const std::string line(AsciiText::trimmed(raw, AsciiText::kSpacesAndTabs));
    if (line.find(needle) == std::string::npos) continue;
    const std::string first = line.substr(0, line.find_first_of(" \t"));
    int32_t pid = 0;
    auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), pid);
    if (error == std::errc() && end == first.data() + first.size()) pids.push_back(pid);
  }
  return pids;
}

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
  const std::vector<std::string> lines = nonEmptyLines(outcome->output);
  std::vector<std::string> models;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string line = UnicodeText::trimmed(lines[i]);
    const std::string first = line.substr(0, line.find_first_of(" \t"));
    if (!first.empty() && first != "NAME") models.push_back(first);
  }
  return models;
}

std::string ClientConfigurator::sanitizedModel(const std::optional<std::string>& model) const {
  // Whatever ends up here is written into a shell script, so the stored
  // default and the listed names pass the same filter as the user's text.
  std::string name = modelCharacters(UnicodeText::trimmed(model.value_or("")));
  if (!name.empty()) return name;
  if (auto stored = UserDefaults(settings_.home).string("qorvel.ollamaModel")) {
    name = modelCharacters(*stored);
    if (!name.empty()) return name;
  }
  for (const std::string& listed : listOllamaModels()) {
    name = modelCharacters(listed);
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
    if (app.bundleIdentifier &&
        UnicodeText::lowercased(*app.bundleIdentifier).find("ollama") != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace nurlo
