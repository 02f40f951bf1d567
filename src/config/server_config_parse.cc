// Reading the configuration file and the environment into a ServerConfig.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/endpoint_words.h"
#include "config/ip_allowlist_entry.h"
#include "config/server_config.h"
#include "config/setting_names.h"
#include "security/app_identity.h"
#include "security/path_canonicalization.h"
#include "support/ascii_text.h"
#include "support/json_reader.h"
#include "support/switch_word.h"
#include "support/user_paths.h"
#include "support/warn.h"

namespace nurlo {

namespace {

using nlohmann::json;

// Why the file could not be decoded; the whole file is then ignored. A file
// that parses but holds a value of another type than its key takes, or nests
// too deeply to be read, is told apart from one that is not JSON at all, so
// the message says what is wrong with it.
struct DecodeError {
  enum class Kind { notJSON, wrongType, tooDeep };
  Kind kind;
  std::string description;
};

// What a JSON value is, as the wrong-type message names it.
std::string kindOf(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: return "an object";
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::string: return "a string";
    case nlohmann::json::value_t::boolean: return "true or false";
    case nlohmann::json::value_t::number_float:
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "a number";
    default: return "null";
  }
}

std::string wrongType(const std::string& place, const std::string& expected, const std::string& found) {
  return place + " has the wrong type (it must be " + expected + ", not " + found + ")";
}

// The file as decoded: every key optional, every value of its declared type.
struct ConfigFile {
  struct Tools {
    std::optional<std::vector<std::string>> exclude, allow, deny;
  };
  struct ServerSection {
    std::optional<std::string> transport, host;
    std::optional<int64_t> port;
    std::optional<std::string> endpoint, authKey;
    std::optional<std::vector<std::string>> ipAllowlist;
    std::optional<std::string> certFile, keyFile;
  };
  struct Capabilities {
    std::optional<bool> shell, audio, screenshots, coordinateInput, ocr;
  };
  struct Policy {
    std::optional<std::vector<std::string>> allowedApps, blockedApps, protectedApps, allowedPaths, protectedPaths;
    std::optional<int64_t> maxActionsPerSession;
    std::optional<double> confirmationTimeout;
    std::optional<std::string> confirmation;
    std::optional<std::vector<std::string>> shellAllowlist, shellDenylist;
    std::optional<bool> captureWorkflows;
    std::optional<double> captureIdleGap;
    std::optional<bool> compactReadText, autoAcceptCookies;
    std::optional<std::string> background;
  };
  std::optional<Tools> tools;
  std::optional<ServerSection> server;
  std::optional<Capabilities> capabilities;
  std::optional<Policy> policy;
};

// One JSON object of the file, read strictly: an absent key or null gives
// none, a value of another type than asked for fails the whole decode.
class ObjectReader {
 public:
  ObjectReader(const json& object, std::string location) : object_(object), location_(std::move(location)) {}

  static ObjectReader top(const json& value) {
    if (!value.is_object()) {
      throw DecodeError{DecodeError::Kind::wrongType, wrongType("the top level", "an object", kindOf(value))};
    }
    return ObjectReader(value, "");
  }

  std::optional<ObjectReader> section(const std::string& key) const {
    const json* value = member(key);
    if (!value) return std::nullopt;
    if (!value->is_object()) fail(key, "an object", kindOf(*value));
    return ObjectReader(*value, where(key));
  }

  std::optional<std::string> string(const std::string& key) const {
    const json* value = member(key);
    if (!value) return std::nullopt;
    if (!value->is_string()) fail(key, "a string", kindOf(*value));
    return value->get<std::string>();
  }

  std::optional<bool> boolean(const std::string& key) const {
    const json* value = member(key);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) fail(key, "true or false", kindOf(*value));
    return value->get<bool>();
  }

  std::optional<int64_t> integer(const std::string& key) const {
    const json* value = member(key);
    if (!value) return std::nullopt;
    if (value->is_number_integer()) return value->get<int64_t>();
    if (value->is_number_unsigned()) {
      if (value->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return static_cast<int64_t>(value->get<uint64_t>());
      }
    } else if (value->is_number_float()) {
      // 8000.0 is still a whole number; 8000.5 and 1e30 are not.
      double number = value->get<double>();
      if (std::trunc(number) == number && number >= -9.2e18 && number <= 9.2e18) return static_cast<int64_t>(number);
    }
    if (!value->is_number()) fail(key, "a whole number", kindOf(*value));
    // A whole number beyond 64 bits arrives as unsigned or as a double.
    bool fraction = value->is_number_float() && std::trunc(value->get<double>()) != value->get<double>();
    fail(key, "a whole number", fraction ? "a number with a fraction" : "a number too large for one");
  }

  std::optional<double> number(const std::string& key) const {
    const json* value = member(key);
    if (!value) return std::nullopt;
    if (!value->is_number()) fail(key, "a number", kindOf(*value));
    return value->get<double>();
  }

  std::optional<std::vector<std::string>> strings(const std::string& key) const {
    const json* value = member(key);
    if (!value) return std::nullopt;
    if (!value->is_array()) fail(key, "an array of strings", kindOf(*value));
    std::vector<std::string> out;
    for (size_t index = 0; index < value->size(); ++index) {
      const json& element = (*value)[index];
      if (!element.is_string()) {
        throw DecodeError{DecodeError::Kind::wrongType,
                          wrongType(where(key) + "[" + std::to_string(index) + "]", "a string", kindOf(element))};
      }
      out.push_back(element.get<std::string>());
    }
    return out;
  }

 private:
  const json* member(const std::string& key) const {
    auto found = object_.find(key);
    if (found == object_.end() || found->is_null()) return nullptr;
    return &*found;
  }

  std::string where(const std::string& key) const {
    return (location_.empty() ? "" : location_ + ".") + "\"" + key + "\"";
  }

  [[noreturn]] void fail(const std::string& key, const char* expected, const std::string& found) const {
    throw DecodeError{DecodeError::Kind::wrongType, wrongType(where(key), expected, found)};
  }

  const json& object_;
  std::string location_;
};

ConfigFile decode(const std::string& data) {
  auto parsed = JsonReader::read(data);
  if (!parsed && parsed.error() == JsonReader::Refusal::tooDeep) {
    throw DecodeError{DecodeError::Kind::tooDeep,
                      fmt::format("it nests more than {} levels deep", JsonReader::kDeepestOutside)};
  }
  // A syntax error, or a number no double holds (1e400).
  if (!parsed) throw DecodeError{DecodeError::Kind::notJSON, JsonReader::fault(data)};
  const json& root = *parsed;
  ObjectReader top = ObjectReader::top(root);
  ConfigFile file;
  if (auto tools = top.section("tools")) {
    file.tools = ConfigFile::Tools{tools->strings("exclude"), tools->strings("allow"), tools->strings("deny")};
  }
  if (auto server = top.section("server")) {
    file.server = ConfigFile::ServerSection{
        server->string("transport"),      server->string("host"),          server->integer("port"),
        server->string("endpoint"),       server->string("auth_key"),      server->strings("ip_allowlist"),
        server->string("ssl_certfile"),   server->string("ssl_keyfile")};
  }
  if (auto capabilities = top.section("capabilities")) {
    file.capabilities = ConfigFile::Capabilities{capabilities->boolean("shell"), capabilities->boolean("audio"),
                                                 capabilities->boolean("screenshots"),
                                                 capabilities->boolean("coordinate_input"),
                                                 capabilities->boolean("ocr")};
  }
  if (auto policy = top.section("policy")) {
    ConfigFile::Policy p;
    p.allowedApps = policy->strings("allowed_apps");
    p.blockedApps = policy->strings("blocked_apps");
    p.protectedApps = policy->strings("protected_apps");
    p.allowedPaths = policy->strings("allowed_paths");
    p.protectedPaths = policy->strings("protected_paths");
    p.maxActionsPerSession = policy->integer("max_actions_per_session");
    p.confirmationTimeout = policy->number("confirmation_timeout");
    p.confirmation = policy->string("confirmation");
    p.shellAllowlist = policy->strings("shell_allowlist");
    p.shellDenylist = policy->strings("shell_denylist");
    p.captureWorkflows = policy->boolean("capture_workflows");
    p.captureIdleGap = policy->number("capture_idle_gap");
    p.compactReadText = policy->boolean("compact_read_text");
    p.autoAcceptCookies = policy->boolean("auto_accept_cookies");
    p.background = policy->string("background");
    file.policy = std::move(p);
  }
  return file;
}

// "~" expanded, made absolute against the current directory, "." and ".."
// removed, then symbolic links resolved as far as the path exists.
std::string canonicalPath(const std::string& entry) {
  namespace fs = std::filesystem;
  fs::path path(UserPaths::expandTilde(entry));
  std::error_code error;
  if (path.is_relative()) {
    fs::path current = fs::current_path(error);
    if (!error) path = current / path;
  }
  path = path.lexically_normal();
  fs::path resolved = fs::weakly_canonical(path, error);
  if (!error) path = resolved;
  std::string text = path.string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

std::vector<std::string> canonicalPaths(const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  out.reserve(entries.size());
  for (const auto& entry : entries) out.push_back(canonicalPath(entry));
  return out;
}

// A number of seconds brought within its range, with a warning naming the
// key and what it became when it was outside.
double clampedSeconds(double value, double lowest, double highest, const char* key, const std::string& sourcePath) {
  const double clamped = std::min(std::max(value, lowest), highest);
  if (clamped != value) {
    warn(fmt::format("\"policy\".\"{}\" in {} is {}, outside {} to {} seconds: it is taken as {} second{}.", key,
                     sourcePath, value, lowest, highest, clamped, clamped == 1 ? "" : "s"));
  }
  return clamped;
}

void applyPolicyFile(const ConfigFile& file, const std::string& sourcePath, ServerConfig& config) {
  PolicySettings& policy = config.policy;
  if (const auto& c = file.capabilities) {
    if (c->shell) policy.shellEnabled = *c->shell;
    if (c->audio) policy.audioEnabled = *c->audio;
    if (c->screenshots) policy.screenshotsEnabled = *c->screenshots;
    if (c->coordinateInput) policy.coordinateInputEnabled = *c->coordinateInput;
    if (c->ocr) policy.ocrEnabled = *c->ocr;
  }
  if (const auto& tools = file.tools) {
    for (const auto& name : tools->allow.value_or(std::vector<std::string>{})) policy.toolRules[name] = ToolRule::allow;
    for (const auto& name : tools->deny.value_or(std::vector<std::string>{})) policy.toolRules[name] = ToolRule::deny;
  }
  const auto& p = file.policy;
  if (!p) return;
  if (p->allowedApps) policy.allowedApps = *p->allowedApps;
  if (p->blockedApps) policy.blockedApps = *p->blockedApps;
  if (p->protectedApps) {
    // The built-in keys always stay protected, whatever the file lists.
    policy.protectedApps = *p->protectedApps;
    const auto& builtIn = AppIdentity::defaultProtectedKeys();
    policy.protectedApps.insert(policy.protectedApps.end(), builtIn.begin(), builtIn.end());
  }
  if (p->allowedPaths) policy.allowedPaths = canonicalPaths(*p->allowedPaths);
  if (p->protectedPaths) {
    policy.protectedPaths = canonicalPaths(*p->protectedPaths);
    auto builtIn = PathCanonicalization::defaultProtectedPaths();
    policy.protectedPaths.insert(policy.protectedPaths.end(), builtIn.begin(), builtIn.end());
  }
  // The clamps keep a server running on a number out of range; the warning
  // says what the number became, since that can be the opposite of what was
  // meant (below 0 is no limit at all).
  if (p->maxActionsPerSession) {
    policy.maxActionsPerSession = std::max<int64_t>(*p->maxActionsPerSession, 0);
    if (*p->maxActionsPerSession < 0) {
      warn(fmt::format("\"policy\".\"max_actions_per_session\" in {} is {}, below 0: it is taken as 0, so {} means "
                       "no limit on actions. Give a number above 0 for a limit.",
                       sourcePath, *p->maxActionsPerSession, *p->maxActionsPerSession));
    }
  }
  if (p->confirmationTimeout) {
    policy.confirmationTimeout = clampedSeconds(*p->confirmationTimeout, 1, 300, "confirmation_timeout", sourcePath);
  }
  if (p->confirmation) {
    if (auto mode = confirmationModeFrom(*p->confirmation)) {
      policy.confirmationMode = *mode;
      config.confirmationSetBy = sourcePath;
    } else {
      warn(fmt::format("Ignoring unknown confirmation mode \"{}\". Use \"prompt\", \"deny\" or \"allow\".",
                       *p->confirmation));
    }
  }
  if (p->shellAllowlist) policy.shellAllowlist = *p->shellAllowlist;
  if (p->shellDenylist) policy.shellDenylist = *p->shellDenylist;
  if (p->captureWorkflows) policy.captureWorkflows = *p->captureWorkflows;
  if (p->captureIdleGap) {
    policy.captureIdleGap = clampedSeconds(*p->captureIdleGap, 5, 3600, "capture_idle_gap", sourcePath);
  }
  if (p->compactReadText) policy.compactReadText = *p->compactReadText;
  if (p->autoAcceptCookies) policy.autoAcceptCookies = *p->autoAcceptCookies;
  if (p->background) {
    if (auto mode = parseBackgroundMode(*p->background)) {
      policy.backgroundMode = *mode;
    } else {
      warn(fmt::format("Ignoring unknown background mode \"{}\". Use \"prefer\" or \"strict\".", *p->background));
    }
  }
}

// An entry that could match no peer is named and left out. A list with no
// entry left keeps them all: it then admits nobody, as a list of only
// mistakes always did, rather than everybody, as an empty one would.
// How a mistake is said: through warn(), or not at all where it has been
// said already in this process.
using Say = void (*)(std::string_view);

std::vector<std::string> checkedAllowlist(const std::vector<std::string>& entries, const std::string& where,
                                          Say say = warn) {
  std::vector<std::string> valid;
  for (const std::string& entry : entries) {
    if (IPAllowlistEntry::parse(entry)) {
      valid.push_back(entry);
    } else {
      say(fmt::format("Ignoring \"{}\" in {}: it is not an IP address or network (such as 127.0.0.1 or "
                       "10.0.0.0/8).",
                       entry, where));
    }
  }
  if (!valid.empty()) return valid;
  if (entries.empty()) {
    say(fmt::format("{} is empty, so it restricts nothing: every address may connect.", where));
    return valid;
  }
  say(fmt::format("{} names no IP address or network, so every connection will be refused.", where));
  return entries;
}

void applyServerSection(const ConfigFile::ServerSection& server, const std::string& sourcePath,
                        ServerConfig& config) {
  const ServerConfig defaults;
  if (server.transport) {
    if (auto kind = transportKindFrom(*server.transport)) {
      config.transport = *kind;
    } else {
      warn(fmt::format("Ignoring unknown transport \"{}\" in {}. Use stdio or http.", *server.transport, sourcePath));
    }
  }
  config.host = server.host.value_or(defaults.host);
  config.port = defaults.port;
  if (server.port) {
    // A port no socket can have is refused here rather than wrapped later.
    if (*server.port >= 1 && *server.port <= 65535) {
      config.port = *server.port;
    } else {
      warn(fmt::format("Ignoring port {} in {}. Use a number between 1 and 65535.", *server.port, sourcePath));
    }
  }
  // Taken as written; whether a request can reach it is said by the server
  // that serves it, once the command line has had its say.
  config.endpoint = server.endpoint.value_or(defaults.endpoint);
  config.authKey = server.authKey;
  config.ipAllowlist.clear();
  if (server.ipAllowlist) {
    config.ipAllowlist = checkedAllowlist(*server.ipAllowlist, "\"server\".\"ip_allowlist\" in " + sourcePath);
  }
  config.certFile = server.certFile;
  config.keyFile = server.keyFile;
}

// The value of the variable when it is present and not empty.
std::optional<std::string> nonEmpty(const Environment& environment, const char* name) {
  auto found = environment.find(name);
  if (found == environment.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

// The switch rule: absent or empty decides nothing, otherwise SwitchWord's
// reading, and a word that is unclear is said how it was read.
std::optional<bool> flag(const Environment& environment, const char* name, Say say) {
  auto value = nonEmpty(environment, name);
  if (!value) return std::nullopt;
  if (SwitchWord::meansOn(*value)) return true;
  if (SwitchWord::isUnclear(*value)) {
    say(fmt::format("Reading {}=\"{}\" as off. Use 1, true, on or yes for on.", name, *value));
  }
  return false;
}

// A setting written under a name nurlo does not read would be passed over
// without a word, and the user would never learn why it does nothing: the
// product's own prefix in place of the settings' one, or a QORVEL_ name that
// is none of them. Only the names are said: some values are keys.
void warnAboutUnreadSettings(const Environment& environment, Say say) {
  for (std::string_view setting : SettingNames::read()) {
    const std::string misnamed = fmt::format("NURLO_{}", setting);
    if (nonEmpty(environment, misnamed.c_str())) {
      say(fmt::format("Ignoring {}: this setting is spelled QORVEL_{}.", misnamed, setting));
    }
  }
  constexpr std::string_view kPrefix = "QORVEL_";
  for (const auto& [name, value] : environment) {
    if (!name.starts_with(kPrefix) || value.empty()) continue;
    const std::string_view setting = std::string_view(name).substr(kPrefix.size());
    if (SettingNames::isRead(setting)) continue;
    const auto instead = SettingNames::insteadOf(setting);
    say(fmt::format("Ignoring {}: nurlo reads no variable of that name.{}", name,
                    instead ? " Use " + *instead + "." : std::string()));
  }
}

void applyCapabilityEnvironment(const Environment& environment, ServerConfig& config, Say say) {
  PolicySettings& policy = config.policy;
  const std::pair<const char*, bool PolicySettings::*> switches[] = {
      {"QORVEL_SHELL", &PolicySettings::shellEnabled},
      {"QORVEL_AUDIO", &PolicySettings::audioEnabled},
      {"QORVEL_SCREENSHOTS", &PolicySettings::screenshotsEnabled},
      {"QORVEL_COORDINATE", &PolicySettings::coordinateInputEnabled},
      {"QORVEL_CAPTURE", &PolicySettings::captureWorkflows},
      {"QORVEL_COMPACT_READ_TEXT", &PolicySettings::compactReadText},
      {"QORVEL_AUTO_ACCEPT_COOKIES", &PolicySettings::autoAcceptCookies},
  };
  for (const auto& [name, field] : switches) {
    if (auto on = flag(environment, name, say)) policy.*field = *on;
  }
  // The pointer reads its own switch where it moves, on for any word but one
  // for off; a word for neither is said here, with the others, once.
  if (auto human = nonEmpty(environment, "QORVEL_HUMAN"); human && SwitchWord::isUnclear(*human)) {
    say(fmt::format("Reading QORVEL_HUMAN=\"{}\" as on. Use 0, false, off or no for off.", *human));
  }
  if (auto background = nonEmpty(environment, "QORVEL_BACKGROUND")) {
    if (auto mode = parseBackgroundMode(*background)) {
      policy.backgroundMode = *mode;
    } else {
      say(fmt::format("Ignoring QORVEL_BACKGROUND=\"{}\". Use \"prefer\" or \"strict\".", *background));
    }
  }
  // Empty, like every other variable here, decides nothing.
  if (auto confirm = nonEmpty(environment, "QORVEL_CONFIRM")) {
    if (auto mode = confirmationModeFrom(AsciiText::lowercased(*confirm))) {
      policy.confirmationMode = *mode;
      config.confirmationSetBy = "QORVEL_CONFIRM";
    } else {
      say(fmt::format("Ignoring QORVEL_CONFIRM=\"{}\". Use \"prompt\", \"deny\" or \"allow\".", *confirm));
    }
  }
}

// Comma-separated items, trimmed of spaces and tabs, empty ones dropped.
std::vector<std::string> splitList(std::string_view text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string_view item = text.substr(start, comma == std::string_view::npos ? text.size() - start : comma - start);
    auto first = item.find_first_not_of(" \t");
    if (first != std::string_view::npos) {
      items.emplace_back(item.substr(first, item.find_last_not_of(" \t") - first + 1));
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return items;
}

}  // namespace

std::vector<std::string> ServerConfig::splitList(std::string_view text) { return nurlo::splitList(text); }

bool isUnclearSwitchWord(std::string_view value) {
  return SwitchWord::isUnclear(value);
}

// Every request's path begins with "/" and holds none of what no path
// holds: an endpoint that does not would be served to nobody, with no word
// why.
std::optional<std::string> ServerConfig::whyNoPath(std::string_view endpoint) {
  if (!endpoint.starts_with('/')) return "does not begin with \"/\"";
  if (std::ranges::any_of(endpoint, EndpointWords::outsidePaths)) {
    return "holds a blank, a control character, a character beyond ASCII, \"?\" or \"#\", as no request's path "
           "does";
  }
  return std::nullopt;
}

std::optional<std::string> ServerConfig::unreachableEndpoint(const std::string& file) const {
  return EndpointWords::unreachable(endpoint, EndpointWords::keyIn(file));
}

ServerConfig ServerConfig::parse(const std::optional<std::string>& fileData, const std::string& sourcePath,
                                 const Environment& environment, bool environmentSaid) {
  const Say say = environmentSaid ? Say{[](std::string_view) {}} : Say{warn};
  ServerConfig config;
  if (fileData) {
    try {
      ConfigFile file = decode(*fileData);
      std::set<std::string> excluded;
      if (file.tools && file.tools->exclude) excluded.insert(file.tools->exclude->begin(), file.tools->exclude->end());
      config.excludedTools = std::move(excluded);
      if (file.server) applyServerSection(*file.server, sourcePath, config);
      applyPolicyFile(file, sourcePath, config);
      config.source = sourcePath;
    } catch (const DecodeError& error) {
      if (error.kind != DecodeError::Kind::notJSON) {
        warn(fmt::format("Ignoring {}: {}. Using safe defaults.", sourcePath, error.description));
      } else {
        warn(fmt::format("Ignoring {}: it is not valid JSON ({}). Using safe defaults.", sourcePath,
                         error.description));
      }
      config = ServerConfig{};
    }
  }
  if (auto names = nonEmpty(environment, "QORVEL_EXCLUDE_TOOLS")) {
    auto listed = nurlo::splitList(*names);
    config.excludedTools = std::set<std::string>(listed.begin(), listed.end());
    config.source = "QORVEL_EXCLUDE_TOOLS";
  }
  if (auto key = nonEmpty(environment, "QORVEL_AUTH_KEY")) config.authKey = *key;
  if (auto list = nonEmpty(environment, "QORVEL_IP_ALLOWLIST")) {
    config.ipAllowlist = checkedAllowlist(nurlo::splitList(*list), "QORVEL_IP_ALLOWLIST", say);
  }
  if (auto path = nonEmpty(environment, "QORVEL_SSL_CERTFILE")) config.certFile = *path;
  if (auto path = nonEmpty(environment, "QORVEL_SSL_KEYFILE")) config.keyFile = *path;
  applyCapabilityEnvironment(environment, config, say);
  warnAboutUnreadSettings(environment, say);
  return config;
}

}  // namespace nurlo
