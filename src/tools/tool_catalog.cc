/*
 * Joins the declared core and typed tools with their security profiles and the configuration, to
 * answer which tools are listed, which may be used and which arguments they take. Listing filters
 * and decorates the declarations, while configurationAllows checks more, so a listed tool may
 * still be refused. The listing's wire text is cached under a mutex for one configuration
 * generation. The look-ups of names and arguments are built once from the declarations alone.
 */
#include "tools/tool_catalog.h"

#include <functional>
#include <map>
#include <optional>

#include "support/json_text.h"
#include "support/thread_annotations.h"

#include "tools/core_tools.h"
#include "tools/typed_tools.h"
#include "security/tool_profiles.h"
#include "config/server_config.h"

namespace nurlo {
namespace {

// A profile that asks for neither audio nor shell passes, whatever the settings say.
bool optedIn(const ToolProfile& profile, const PolicySettings& policy) {
  if (profile.requiresOptIn == ToolCapability::audio) return policy.audioEnabled;
  if (profile.requiresOptIn == ToolCapability::shell) return policy.shellEnabled;
  return true;
}

// Works on its own copy, so the shared declaration keeps no title or hints from here.
mcp::Tool decorated(mcp::Tool tool, const ToolProfile& profile) {
  tool.title = profile.title;
  // The hints follow from the risk level: a sensitive tool is announced as destructive too, and
  // only a read-only one as idempotent. A level that is none of these three leaves all three risk
  // hints false.
  tool.annotations = mcp::ToolAnnotations{
      .title = profile.title,
      .readOnlyHint = profile.risk == RiskLevel::readOnly,
      .destructiveHint = profile.risk == RiskLevel::destructive || profile.risk == RiskLevel::sensitive,
      .idempotentHint = profile.risk == RiskLevel::readOnly,
      .openWorldHint = profile.affectsExternal,
  };
  return tool;
}

}  // namespace

std::vector<mcp::Tool> toolCatalog() { return toolCatalog(activeConfig()); }

std::vector<mcp::Tool> toolCatalog(const ServerConfig& config) {
  std::vector<mcp::Tool> tools;
  for (const auto* list : {&coreTools(), &typedTools()}) {
    for (const auto& tool : *list) {
      // Comes before the profile look-up, so that a tool without a profile can be excluded as
      // well.
      if (config.excludedTools.contains(tool.name)) continue;
      auto profile = ToolProfiles::find(tool.name);
      if (!profile) {
        tools.push_back(tool);  // without a profile there is no title, no hint and no opt-in
        continue;
      }
      if (!optedIn(*profile, config.policy)) continue;
      tools.push_back(decorated(tool, *profile));
    }
  }
  return tools;
}

bool configurationAllows(const std::string& tool, const ServerConfig& config) {
  if (config.excludedTools.contains(tool)) return false;
  const PolicySettings& policy = config.policy;
  // Only a deny rule counts here; a tool with another rule, or none, goes on to the checks below.
  // toolCatalog does not read these rules, so a denied tool can still be listed.
  if (auto rule = policy.toolRules.find(tool); rule != policy.toolRules.end() && rule->second == ToolRule::deny) {
    return false;
  }
  auto profile = ToolProfiles::find(tool);
  // Without a profile nothing is known of its capabilities, so only the exclusion and the deny
  // rule above can stop it.
  if (!profile) return true;
  if (!optedIn(*profile, policy)) return false;
  if (profile->hasCapability(ToolCapability::screenshot) && !policy.screenshotsEnabled) return false;
  if (profile->hasCapability(ToolCapability::coordinateInput) && !policy.coordinateInputEnabled) return false;
  return true;
}

void appendToolListText(std::string& out) {
  static Mutex mutex;
  static std::string cached GUARDED_BY(mutex);
  // Empty until the first build. An empty optional differs from any number, so the first call
  // always builds.
  static std::optional<uint64_t> cachedGeneration GUARDED_BY(mutex);
  // Read before the catalogue is built. If the configuration changes in between, newer text is
  // stored under the older number and the next call merely builds again; read afterwards, old text
  // could be kept under the new number.
  const uint64_t generation = activeConfigGeneration();
  MutexLock lock(mutex);
  // Built under the lock, rarely: once, and again after each change.
  if (cachedGeneration != generation) {
    cached = JsonText::wire(mcp::Value{{"tools", toolCatalog()}});
    cachedGeneration = generation;
  }
  // Room for the envelope's closing brace too, so the answer is not copied
  // again to grow by one character.
  out.reserve(out.size() + cached.size() + 16);
  out += cached;
}

const std::set<std::string>& allToolNames() {
  // Built on first use, which the language makes safe between threads; a name in both lists
  // appears once.
  static const std::set<std::string> names = [] {
    std::set<std::string> all;
    for (const auto& tool : coreTools()) all.insert(tool.name);
    for (const auto& tool : typedTools()) all.insert(tool.name);
    return all;
  }();
  return names;
}

std::vector<std::string> requiredArguments(std::string_view tool) {
  static const std::map<std::string, std::vector<std::string>, std::less<>> required = [] {
    std::map<std::string, std::vector<std::string>, std::less<>> byTool;
    for (const auto* list : {&coreTools(), &typedTools()}) {
      for (const auto& declared : *list) {
        // Creates the entry even when the schema requires nothing, so such a tool is found with an
        // empty list. The std::less<> of the map lets a string_view be looked up without making a
        // string.
        std::vector<std::string>& names = byTool[declared.name];
        auto found = declared.inputSchema.find("required");
        if (found == declared.inputSchema.end() || !found->is_array()) continue;
        for (const auto& name : *found) {
          if (name.is_string()) names.push_back(name.get<std::string>());
        }
      }
    }
    return byTool;
  }();
  auto found = required.find(tool);
  return found == required.end() ? std::vector<std::string>{} : found->second;
}

bool takesArgument(std::string_view tool, std::string_view name) {
  using Names = std::set<std::string, std::less<>>;
  static const std::map<std::string, Names, std::less<>> taken = [] {
    std::map<std::string, Names, std::less<>> byTool;
    for (const auto* list : {&coreTools(), &typedTools()}) {
      for (const auto& declared : *list) {
        Names& names = byTool[declared.name];
        auto found = declared.inputSchema.find("properties");
        // A schema without a properties object leaves the tool's set empty, so it takes no
        // argument at all.
        if (found == declared.inputSchema.end() || !found->is_object()) continue;
        for (const auto& property : found->items()) names.insert(property.key());
      }
    }
    return byTool;
  }();
  auto found = taken.find(tool);
  return found != taken.end() && found->second.contains(name);
}

}  // namespace nurlo
