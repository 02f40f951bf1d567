// Writing the clients' configurations. The files are the user's: each write
// backs the file up first, merges into what was there, replaces it
// atomically with its mode kept, and refuses a file it could not read or
// parse instead of starting it over.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/client_configurator/client_config_file.h"
#include "app/client_configurator/client_configurator.h"
#include "app/client_configurator/client_tool_output.h"
#include "app/client_configurator/codex_table.h"
#include "app/user_defaults.h"
#include "runtime/client_setup_recovery.h"
#include "support/json_text.h"
#include "support/utf8_text.h"

namespace nurlo {
namespace {

using nlohmann::json;
namespace csr = ClientSetupRecovery;

// writeConfig takes a client's id and the server binary, and stops early when configAlreadyCurrent
// finds nothing to change. Otherwise the entry gets in by one of three routes: a merge into a JSON
// file, an edit of Codex's TOML text, or a command given to the client's own tool. The merge
// reads, parses and checks the file before it backs up and replaces it, so an error on the way
// leaves the file as it was. OpenClaw joins two routes, falling back on the merge when its tool
// fails. The manual and Ollama snippets are written whole.
constexpr mode_t kNewFileMode = 0600;

long long unixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::unexpected<ConfigError> writeFailure(const std::string& path, const std::string& reason) {
  return std::unexpected(ConfigError{"Could not write " + path + ": " + reason + "."});
}

// The text of the first number that would not come back as it was written:
// an integer beyond 64 bits, which the parser keeps as a double.
std::optional<std::string> inexactNumber(const std::string& bytes) {
  // A SAX pass still sees each number's source text, which the parsed document no longer has. An
  // integer too large for 64 bits arrives at number_float without a point or exponent:
  // 18446744073709551616 is caught, 18446744073709551615 still fits as unsigned, and 1e3 is passed
  // over as a real float.
  struct Finder : nlohmann::json_sax<json> {
    std::optional<std::string> found;
    bool number_float(number_float_t value, const string_t& text) override {
      (void)value;
      if (!found && text.find_first_of(".eE") == std::string::npos) found = text;
      return true;
    }
    // The remaining callbacks return true just to keep the parse going; false would end it before
    // later numbers were seen.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
  };
  Finder finder;
  // The result can be ignored because the callers have already parsed these same bytes with
  // parseJSON.
  json::sax_parse(bytes, &finder);
  return finder.found;
}

// The whole file is written back from the parsed document, so a rounded number anywhere in it,
// even in settings that have nothing to do with nurlo, would be changed by our edit.
std::optional<ConfigError> numberNotKept(const std::string& path, const std::string& bytes) {
  auto number = inexactNumber(bytes);
  if (!number) return std::nullopt;
  return ConfigError{path + " holds the number " + *number +
                     ", which would not be written back exactly, so it was left unchanged."};
}

// A client's JSON file as it is now: none when missing.
struct JSONFile {
  // Empty means there is no file yet: then there is nothing to back up and the new file gets
  // kNewFileMode. Otherwise it holds the bytes for the backup and the mode to keep.
  std::optional<ClientConfigFile::Contents> contents;
  json document = json::object();
};

std::expected<JSONFile, ConfigError> readJSONObject(const std::string& path) {
  auto contents = ClientConfigFile::read(path);
  if (!contents) return std::unexpected(contents.error());
  JSONFile file{*contents, json::object()};
  // A missing file is no error: the empty object lets the merge create it.
  if (!file.contents) return file;
  auto document = ClientConfigFile::parseJSON(path, file.contents->bytes);
  if (!document) return std::unexpected(document.error());
  file.document = std::move(*document);
  // Valid JSON can also be an array or a bare value, which has no place for a server entry.
  if (!file.document.is_object()) return std::unexpected(ConfigError{path + " is not a JSON object."});
  if (auto error = numberNotKept(path, file.contents->bytes)) return std::unexpected(*error);
  return file;
}

// Saves the bytes the merge was made from instead of reading the file again. Callers must stop on
// an error here, before they replace the file.
std::expected<void, ConfigError> backUpIfPresent(const std::string& path, const JSONFile& file) {
  if (!file.contents) return {};
  auto backup = ClientConfigFile::backUp(path, *file.contents, unixSeconds());
  if (!backup) return std::unexpected(backup.error());
  return {};
}

mode_t modeOf(const std::optional<ClientConfigFile::Contents>& contents) {
  return contents ? contents->mode : kNewFileMode;
}

std::vector<std::string> claudeAdd(const std::string& binary, const std::vector<std::string>& arguments) {
  // The "--" ends the options of claude itself, so server arguments that begin with a dash are
  // passed on to the binary.
  std::vector<std::string> command = {"mcp", "add", "--scope", "user", "nurlo", "--", binary};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

// The model goes into the script unquoted, so it must have come through sanitizedModel, as it does
// in writeOllamaBridge. HOME and PATH are expanded when the script runs, not when it is written.
std::string ollamaBridgeScript(const std::string& model) {
  return "#!/bin/zsh\n"
         "export PATH=\"$HOME/.local/bin:/opt/homebrew/bin:/usr/local/bin:$PATH\"\n"
         "cd \"$HOME\"\n"
         "exec ollmcp --model " + model;
}

}  // namespace

// The args come from serverArguments(), the same list configAlreadyCurrent compares with, so an
// entry written here is later recognised as current.
json ClientConfigurator::serverEntry(const std::string& binary, bool withType) const {
  json entry = {{"command", binary}, {"args", serverArguments()}};
  if (withType) entry["type"] = "stdio";
  return entry;
}

std::expected<std::string, ConfigError> ClientConfigurator::writeConfig(const std::string& id,
                                                                        const std::string& binary) const {
  // Besides saving work, this avoids a backup for each repeated connect. Codex and Ollama always
  // pass on to their own methods, since configAlreadyCurrent answers false for them.
  if (configAlreadyCurrent(id, binary)) return "config already current.";
  if (id == "cursor") {
    auto merged = mergeMCPServer(*configURL(id), serverEntry(binary, true), {"mcpServers"});
    if (!merged) return std::unexpected(merged.error());
    return "config updated.";
  }
  if (id == "claude-desktop") {
    auto merged = mergeMCPServer(*configURL(id), serverEntry(binary, false), {"mcpServers"});
    if (!merged) return std::unexpected(merged.error());
    return "config updated.";
  }
  if (id == "claude-code") {
    auto done = upsertClaudeCode(binary);
    if (!done) return std::unexpected(done.error());
    return "config replaced.";
  }
  if (id == "openclaw") {
    auto done = upsertOpenClaw(binary);
    if (!done) return std::unexpected(done.error());
    return "config updated.";
  }
  if (id == "codex") {
    // The flag tells whether the file was written; the comparison is made there, on the TOML text.
    auto changed = upsertCodex(binary);
    if (!changed) return std::unexpected(changed.error());
    return *changed ? "config updated." : "config already current.";
  }
  if (id == "ollama") return upsertOllama(binary);
  if (id == "manual") {
    auto done = writeSnippet(*configURL(id), binary);
    if (!done) return std::unexpected(done.error());
    return "wrote ~/.nurlo/manual.mcp.json. Point any client at that snippet.";
  }
  return std::unexpected(ConfigError{"Unknown MCP client."});
}

// True only if every entry found, under the present or the old name, has this binary and these
// arguments. One stale entry is enough for false, for example a correct nurlo beside a qorvel that
// points to another path.
bool ClientConfigurator::configAlreadyCurrent(const std::string& id, const std::string& binary) const {
  static const std::set<std::string> kJSONClients = {"cursor", "claude-desktop", "claude-code", "openclaw", "manual"};
  if (!kJSONClients.contains(id)) return false;
  const std::string path = *configURL(id);
  auto bytes = ClientConfigFile::read(path);
  // A missing, unreadable or invalid file counts as not current, which leaves it to the writing
  // step to create the file or report the error.
  if (!bytes || !*bytes) return false;
  auto document = ClientConfigFile::parseJSON(path, (*bytes)->bytes);
  if (!document) return false;
  auto entries = csr::mcpServerEntries("nurlo", *document);
  auto legacy = csr::mcpServerEntries("qorvel", *document);
  entries.insert(entries.end(), legacy.begin(), legacy.end());
  // all_of is true for an empty range, so without this test a file with no entry at all would pass
  // as current.
  if (entries.empty()) return false;
  const std::vector<std::string> arguments = serverArguments();
  return std::ranges::all_of(entries, [&](const csr::ServerEntry& entry) {
    return entry.command == binary && entry.args == arguments;
  });
}

std::expected<void, ConfigError> ClientConfigurator::mergeMCPServer(const std::string& path, const json& entry,
                                                                    const std::vector<std::string>& keyPath) const {
  auto file = readJSONObject(path);
  if (!file) return std::unexpected(file.error());
  json document = csr::settingMCPServer("nurlo", entry, keyPath, file->document);
  // An entry of the old name beside ours would keep the file from ever
  // being current, and every reload would leave one more backup.
  json* servers = &document;
  // For {"mcp", "servers"} this ends at document["mcp"]["servers"]. It relies on settingMCPServer
  // having left an object at each key, since erasing by key throws on any other JSON type.
  for (const std::string& key : keyPath) servers = &(*servers)[key];
  servers->erase("qorvel");

  // The backup comes after all checks and right before the replacement, so a refused file leaves
  // no backup behind and a failed backup leaves the file untouched.
  if (auto backedUp = backUpIfPresent(path, *file); !backedUp) return backedUp;
  auto replaced = ClientConfigFile::replace(path, JsonText::prettyPlainSlashes(document) + "\n", modeOf(file->contents));
  if (!replaced) return writeFailure(path, replaced.error());
  return {};
}

// Clears both names first, from the file and then through the tool, and adds the entry last. The
// clearing results are dropped, since removing an entry that isn't there may fail; the add decides
// the outcome.
std::expected<void, ConfigError> ClientConfigurator::upsertClaudeCode(const std::string& binary) const {
  (void)stripClaudeCodeLeftovers("nurlo");
  (void)stripClaudeCodeLeftovers("qorvel");
  for (const char* scope : csr::kClaudeCodeScopes) {
    for (const char* name : {"nurlo", "qorvel"}) {
      (void)runClientCommand("claude", {"mcp", "remove", name, "--scope", scope});
    }
  }
  auto added = runClientCommand("claude", claudeAdd(binary, serverArguments()));
  if (added) return {};
  // Only a complaint about an existing entry is worth a second try. The scopes its message points
  // to are cleared, and the result of the second add is final.
  if (!csr::alreadyExists(added.error().message)) return added;
  for (const std::string& scope : csr::scopesToClear(added.error().message)) {
    (void)runClientCommand("claude", {"mcp", "remove", "nurlo", "--scope", scope});
  }
  return runClientCommand("claude", claudeAdd(binary, serverArguments()));
}

std::expected<void, ConfigError> ClientConfigurator::stripClaudeCodeLeftovers(const std::string& name) const {
  const std::string path = homePath(".claude.json");
  // Claude Code rewrites this file while it runs: when it changed between
  // our read and our rename, the edit is made again on its new contents.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto file = ClientConfigFile::read(path);
    if (!file) return std::unexpected(file.error());
    if (!*file) return {};
    auto parsed = ClientConfigFile::parseJSON(path, (*file)->bytes);
    if (!parsed) return std::unexpected(parsed.error());
    json& document = *parsed;
    // With no entry of this name there is nothing to strip, so the file is neither backed up nor
    // rewritten.
    if (!document.is_object() || !csr::jsonContainsMCPServer(name, document)) return {};
    if (auto error = numberNotKept(path, (*file)->bytes)) return std::unexpected(*error);
    auto backup = ClientConfigFile::backUp(path, **file, unixSeconds());
    if (!backup) return std::unexpected(backup.error());
    std::string bytes;
    // The document is moved from here and must not be used afterwards. Serialising can throw, for
    // example on a string that is not valid UTF-8, and that must become a ConfigError.
    try {
      bytes = JsonText::prettyPlainSlashes(csr::removingMCPServer(name, std::move(document))) + "\n";
    } catch (const json::exception&) {
      return std::unexpected(ConfigError{"Could not rewrite " + path + " after removing " + name + "."});
    }
    const std::string readBytes = (*file)->bytes;
    std::function<bool()> unchanged;
    // Only the first attempt gets the check. On the second the function stays empty, so that
    // attempt is made without comparing.
    if (attempt == 0) {
      unchanged = [&] {
        auto now = ClientConfigFile::read(path);
        // A file that has vanished or can't be read counts as changed too.
        return now && *now && (*now)->bytes == readBytes;
      };
    }
    auto replaced = ClientConfigFile::replace(path, bytes, (*file)->mode, unchanged);
    if (!replaced) return writeFailure(path, replaced.error());
    // False is not an error: the check refused the replacement, and the loop reads the file anew.
    if (*replaced) return {};
  }
  return {};
}

std::expected<void, ConfigError> ClientConfigurator::upsertOpenClaw(const std::string& binary) const {
  const json entry = serverEntry(binary, false);
  const std::string text = JsonText::wire(entry);
  auto set = runClientCommand("openclaw", {"mcp", "set", "nurlo", text});
  if (set) return {};
  // The entry is cleared with both unset and remove, whichever of them the tool takes, and then
  // set once more.
  if (csr::alreadyExists(set.error().message)) {
    (void)runClientCommand("openclaw", {"mcp", "unset", "nurlo"});
    (void)runClientCommand("openclaw", {"mcp", "remove", "nurlo"});
    if (runClientCommand("openclaw", {"mcp", "set", "nurlo", text})) return {};
  }
  // Reached after any failure of the tool, a missing one included, so the error a caller sees
  // comes from the file merge and not from the command.
  return mergeMCPServer(*configURL("openclaw"), entry, {"mcp", "servers"});
}

// True means the file was written, false that it already had the wanted text. A missing file is
// edited as empty text, and every refusal returns before the backup.
std::expected<bool, ConfigError> ClientConfigurator::upsertCodex(const std::string& binary) const {
  const std::string path = *configURL("codex");
  auto file = ClientConfigFile::read(path);
  if (!file) return std::unexpected(file.error());
  // Text that is not UTF-8 is not ours to rewrite as if it were empty.
  if (*file && !Utf8Text::isValid((*file)->bytes)) return std::unexpected(ClientConfigFile::unreadable(path));
  const std::string old = *file ? (*file)->bytes : "";
  auto edited = CodexTable::upserted(old, binary, serverArguments());
  if (!edited) {
    if (edited.error().kind == CodexTable::Refusal::Kind::notTOML) {
      return std::unexpected(ConfigError{path + " is not valid TOML, so it was left unchanged."});
    }
    if (edited.error().kind == CodexTable::Refusal::Kind::tooDeep) {
      return std::unexpected(ClientConfigFile::tooDeep(path));
    }
    return std::unexpected(ConfigError{path + " was left unchanged because " + edited.error().reason +
                                       ". Set nurlo's command and args in it by hand."});
  }
  const std::string& updated = *edited;
  // The test on *file means that a missing file never counts as current, even if the edit gave
  // empty text.
  if (*file && updated == old) return false;
  if (*file) {
    auto backup = ClientConfigFile::backUp(path, **file, unixSeconds());
    if (!backup) return std::unexpected(backup.error());
  }
  auto replaced = ClientConfigFile::replace(path, updated, modeOf(*file));
  if (!replaced) return writeFailure(path, replaced.error());
  return true;
}

std::expected<std::string, ConfigError> ClientConfigurator::upsertOllama(const std::string& binary) const {
  // The snippet is the row's word that ollmcp has nurlo: it is written only
  // once ollmcp took it, so a refusal leaves the row not set up, and the
  // next Connect asks ollmcp again.
  if (!command("ollmcp")) {
    return std::unexpected(ConfigError{
        "ollmcp is not installed or could not be found, so nurlo was not added to it. Install ollmcp "
        "(mcp-client-for-ollama), then press Connect again."});
  }
  // The part after "--" is the server's command line: the binary, then each of its arguments as a
  // separate word.
  std::vector<std::string> registration = {"mcp", "add", "--scope", "user", "--transport", "stdio", "nurlo", "--", binary};
  for (const std::string& argument : serverArguments()) registration.push_back(argument);
  if (auto added = runClientCommand("ollmcp", registration); !added) {
    return std::unexpected(ConfigError{"ollmcp could not add nurlo: " + ClientToolOutput::quoted(added.error().message) +
                                       " Once ollmcp runs, press Connect again."});
  }
  // The bridge script comes after the snippet and its result is dropped: ollmcp already has the
  // server by then, so a script that could not be written doesn't turn the connect into a failure.
  if (auto written = writeSnippet(*configURL("ollama"), binary); !written) return std::unexpected(written.error());
  (void)writeOllamaBridge(UserDefaults(settings_.home).string("qorvel.ollamaModel"));
  return "wrote ~/.nurlo/ollama.mcp.json and added nurlo to ollmcp's servers.";
}

// Replaces the file whole, without a backup or a merge, so whatever else was in it is lost. The
// mode is set to kNewFileMode each time.
std::expected<void, ConfigError> ClientConfigurator::writeSnippet(const std::string& path,
                                                                  const std::string& binary) const {
  // The doubled braces matter: nlohmann reads a list of string-led pairs as an object, giving
  // {"mcpServers": {"nurlo": {...}}}. A single pair in single braces would become a two-element
  // array.
  const json snippet = {{"mcpServers", {{"nurlo", serverEntry(binary, false)}}}};
  auto replaced = ClientConfigFile::replace(path, JsonText::prettyPlainSlashes(snippet) + "\n", kNewFileMode);
  if (!replaced) return writeFailure(path, replaced.error());
  return {};
}

// Returns the model really used, which differs from the argument when that was absent or had
// characters filtered out.
std::expected<std::string, ConfigError> ClientConfigurator::writeOllamaBridge(
    const std::optional<std::string>& model) const {
  const std::string name = sanitizedModel(model);
  // Stored before the script is written, so the choice stays the default for later calls even if
  // the write fails.
  UserDefaults(settings_.home).setString("qorvel.ollamaModel", name);
  // Mode 0755 makes the script executable, unlike the configuration files, which are only read.
  auto replaced = ClientConfigFile::replace(homePath(".nurlo/ollama-bridge.command"), ollamaBridgeScript(name), 0755);
  if (!replaced) {
    return std::unexpected(ConfigError{"Could not write ~/.nurlo/ollama-bridge.command: " + replaced.error() + "."});
  }
  return name;
}

}  // namespace nurlo
