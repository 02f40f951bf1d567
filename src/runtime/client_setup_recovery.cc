/*
 * Recognises clients by substrings of their names, and finds, sets or removes server entries in
 * their JSON. The two clientIDFor functions lower-case their input and hand it to firstMatch(),
 * each with its own rule table. The searches and the removal share the walk in eachContainer() and
 * differ in what their visitor does, while settingMCPServer() follows one given path and builds a
 * new value.
 */
#include "runtime/client_setup_recovery.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/unicode_text.h"

namespace nurlo::ClientSetupRecovery {
namespace {

struct Rule {
  // Any one needle is enough. They are compared with lower-cased text, so a needle must be lower
  // case itself.
  std::vector<std::string_view> needles;
  const char* id;
};

// First rule wins: "claude code" must be tested before plain "claude", and
// "codex" before "openai".
const std::vector<Rule>& reportedNameRules() {
  static const std::vector<Rule> rules = {
      {{"cursor"}, "cursor"},
      {{"codex"}, "codex"},
      {{"ollama", "ollmcp"}, "ollama"},
      {{"apple-intelligence", "apple intelligence"}, "apple-intelligence"},
      {{"manual"}, "manual"},
      {{"openclaw", "open-claw"}, "openclaw"},
      {{"chatgpt", "openai"}, "chatgpt"},
      {{"claude-code", "claude code"}, "claude-code"},
      {{"local-agent-mode", "claude-ai", "claude"}, "claude-desktop"},
  };
  return rules;
}

// Order counts here too: an identifier holding both "cursor" and "anthropic" gives "cursor".
const std::vector<Rule>& bundleIdentifierRules() {
  static const std::vector<Rule> rules = {
      {{"todesktop", "cursor"}, "cursor"},
      {{"openclaw"}, "openclaw"},
      {{"openai"}, "chatgpt"},
      {{"anthropic", "claudefordesktop"}, "claude-desktop"},
  };
  return rules;
}

std::optional<std::string> firstMatch(const std::vector<Rule>& rules, const std::string& text) {
  for (const Rule& rule : rules) {
    for (std::string_view needle : rule.needles) {
      if (text.find(needle) != std::string::npos) return std::string(rule.id);
    }
  }
  return std::nullopt;
}

// Adds nothing unless the member is an object whose command is text. The arguments are all or
// nothing: a single one that is not text leaves the list empty, though the entry is still
// reported.
void appendEntry(std::string_view name, const nlohmann::json& servers,
                 std::vector<ServerEntry>& entries) {
  auto member = servers.find(name);
  if (member == servers.end() || !member->is_object()) return;
  auto command = member->find("command");
  if (command == member->end() || !command->is_string()) return;
  ServerEntry entry{command->get<std::string>(), {}};
  auto args = member->find("args");
  if (args != member->end() && args->is_array() &&
      std::ranges::all_of(*args, [](const nlohmann::json& arg) { return arg.is_string(); })) {
    for (const auto& arg : *args) entry.args.push_back(arg.get<std::string>());
  }
  entries.push_back(std::move(entry));
}

// The arrays and objects of `value`, itself first, each before what it holds,
// in document order. Kept on a list of its own rather than walked by
// recursion: a client's file may nest as deep as its parser goes.
template <typename Json, typename Visit>
void eachContainer(Json& value, Visit&& visit) {
  std::vector<Json*> pending;
  if (value.is_structured()) pending.push_back(&value);
  while (!pending.empty()) {
    Json& current = *pending.back();
    pending.pop_back();
    // False from the visitor ends the whole walk, not just this branch.
    if (!visit(current)) return;
    // Children are listed only after the visit, so a visitor may erase what lies under `current`
    // without leaving a dangling pointer in `pending`. It must not touch the siblings, whose
    // addresses may already be there.
    const std::size_t before = pending.size();
    for (auto& child : current) {
      if (child.is_structured()) pending.push_back(&child);
    }
    // The list is taken from its end: children a, b, c are turned into c, b, a, so a comes off
    // next, and all it holds is visited before b.
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(before), pending.end());
  }
}

// Each call copies its own level, has the rest of the path set in the child, and puts the child
// back under its key. For the path "mcp", "servers" the outer call handles "mcp" and the inner
// one, with a single key left, writes the entry into "servers". The path must not be empty, as its
// front is read at once; settingMCPServer() puts the default in its place.
nlohmann::json settingAt(std::string_view name, const nlohmann::json& entry,
                         std::span<const std::string> path, const nlohmann::json& root) {
  nlohmann::json result = root.is_object() ? root : nlohmann::json::object();
  const std::string& key = path.front();
  auto existing = result.find(key);
  nlohmann::json child = (existing != result.end() && existing->is_object())
                             ? *existing
                             : nlohmann::json::object();
  if (path.size() == 1) {
    child[std::string(name)] = entry;
  } else {
    child = settingAt(name, entry, path.subspan(1), child);
  }
  result[key] = std::move(child);
  return result;
}

}  // namespace

std::optional<std::string> clientIDForReportedName(std::string_view reportedName) {
  std::string name = UnicodeText::lowercased(reportedName);
  // The needles are spelt with hyphens, so "Claude_Code" must become "claude-code" here, or it
  // would fall through to the plain "claude" rule.
  std::ranges::replace(name, '_', '-');
  return firstMatch(reportedNameRules(), name);
}

std::optional<std::string> clientIDForBundleIdentifier(std::string_view bundleIdentifier) {
  return firstMatch(bundleIdentifierRules(), UnicodeText::lowercased(bundleIdentifier));
}

bool alreadyExists(std::string_view text) {
  return UnicodeText::lowercased(text).find("already exists") != std::string::npos;
}

std::vector<std::string> scopesToClear(std::string_view text) {
  const std::string lowered = UnicodeText::lowercased(text);
  auto contains = [&](const std::string& needle) {
    return lowered.find(needle) != std::string::npos;
  };
  std::vector<std::string> scopes;
  for (const char* scope : kClaudeCodeScopes) {
    const std::string word(scope);
    // "exists in local and user config" matches "in local" and "user config", giving local and
    // user. The result follows the order of kClaudeCodeScopes, not that of the text.
    if (contains(word + " config") || contains("scope " + word) || contains("in " + word)) {
      scopes.push_back(word);
    }
  }
  if (scopes.empty()) return {"local", "user"};
  return scopes;
}

bool jsonContainsMCPServer(std::string_view name, const nlohmann::json& value) {
  bool found = false;
  eachContainer(value, [&](const nlohmann::json& current) {
    if (!current.is_object()) return true;
    auto servers = current.find("mcpServers");
    // Set afresh for each object visited, so the walk has to stop at the first hit, or a later
    // object would overwrite it.
    found = servers != current.end() && servers->is_object() && servers->contains(name);
    return !found;
  });
  return found;
}

std::vector<ServerEntry> mcpServerEntries(std::string_view name, const nlohmann::json& value) {
  std::vector<ServerEntry> entries;
  eachContainer(value, [&](const nlohmann::json& current) {
    if (!current.is_object()) return true;
    auto servers = current.find("mcpServers");
    // One object may hold both forms, and then both entries are reported; duplicates are kept.
    if (servers != current.end() && servers->is_object()) appendEntry(name, *servers, entries);
    auto mcp = current.find("mcp");
    if (mcp != current.end() && mcp->is_object()) {
      auto nested = mcp->find("servers");
      if (nested != mcp->end() && nested->is_object()) appendEntry(name, *nested, entries);
    }
    return true;
  });
  return entries;
}

nlohmann::json settingMCPServer(std::string_view name, const nlohmann::json& entry,
                                const std::vector<std::string>& path, const nlohmann::json& root) {
  static const std::vector<std::string> kDefaultPath = {"mcpServers"};
  return settingAt(name, entry, path.empty() ? kDefaultPath : path, root);
}

nlohmann::json removingMCPServer(std::string_view name, nlohmann::json value) {
  // The entry goes before what holds it is searched, and what stays of an
  // "mcpServers" object is searched like any other value:
  // jsonContainsMCPServer finds an entry nested in another server's, and one
  // left there would have every clean-up start over.
  eachContainer(value, [&](nlohmann::json& current) {
    if (!current.is_object()) return true;
    auto servers = current.find("mcpServers");
    if (servers != current.end() && servers->is_object()) servers->erase(std::string(name));
    return true;
  });
  return value;
}

}  // namespace nurlo::ClientSetupRecovery
