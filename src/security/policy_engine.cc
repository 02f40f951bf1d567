#include "security/policy_engine.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "config/server_config.h"
#include "security/app_name_arguments.h"
#include "security/emergency_stop.h"
#include "security/hidden_home_place.h"
#include "security/hidden_place_crossing.h"
#include "security/path_canonicalization.h"
#include "security/path_policy.h"
#include "security/sha256_hex.h"
#include "support/folder_handle.h"

namespace nurlo::PolicyEngine {

namespace {

using Code = MCPToolError::Code;


const mcp::Value* argument(const std::optional<mcp::Value>& arguments, const char* key) {
  if (!arguments || !arguments->is_object()) return nullptr;
  auto found = arguments->find(key);
  return found == arguments->end() ? nullptr : &*found;
}

std::optional<std::string> textOf(const mcp::Value* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::string> textArgument(const std::optional<mcp::Value>& arguments, const char* key) {
  return textOf(argument(arguments, key));
}

struct ContextArguments;
using ContextSlots = std::unordered_map<std::string_view, const mcp::Value* ContextArguments::*>;
const ContextSlots& contextSlots();

// The members a call's context is made from, found in one pass over the
// arguments rather than looked up by name one at a time: most calls carry
// few arguments, and none of these.
struct ContextArguments {
  const mcp::Value* app = nullptr;
  const mcp::Value* name = nullptr;
  const mcp::Value* elementId = nullptr;
  const mcp::Value* windowId = nullptr;
  const mcp::Value* x = nullptr;
  const mcp::Value* y = nullptr;
  // The path arguments, "from" among them, in the order their paths are listed.
  const mcp::Value* path = nullptr;
  const mcp::Value* from = nullptr;
  const mcp::Value* to = nullptr;
  const mcp::Value* destination = nullptr;
  const mcp::Value* source = nullptr;

  explicit ContextArguments(const std::optional<mcp::Value>& arguments) {
    if (!arguments || !arguments->is_object()) return;
    const ContextSlots& kSlots = contextSlots();
    for (auto member = arguments->begin(); member != arguments->end(); ++member) {
      if (auto slot = kSlots.find(member.key()); slot != kSlots.end()) this->*(slot->second) = &member.value();
    }
  }

  std::array<const mcp::Value*, 5> paths() const { return {path, from, to, destination, source}; }
};

const ContextSlots& contextSlots() {
  static const ContextSlots slots = {
      {"app", &ContextArguments::app},   {"name", &ContextArguments::name},
      {"elementId", &ContextArguments::elementId}, {"windowId", &ContextArguments::windowId},
      {"x", &ContextArguments::x},       {"y", &ContextArguments::y},
      {"path", &ContextArguments::path}, {"from", &ContextArguments::from},
      {"to", &ContextArguments::to},     {"destination", &ContextArguments::destination},
      {"source", &ContextArguments::source},
  };
  return slots;
}

// An element or window id: an integer, or a finite double cut toward zero.
// Numbers no id can have are no id.
std::optional<int64_t> idOf(const mcp::Value* value) {
  if (!value) return std::nullopt;
  if (value->is_number_integer()) return value->get<int64_t>();
  if (value->is_number_unsigned()) {
    uint64_t number = value->get<uint64_t>();
    if (number > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(number);
  }
  if (value->is_number_float()) {
    double number = std::trunc(value->get<double>());
    if (!std::isfinite(number) || number < -9.2e18 || number > 9.2e18) return std::nullopt;
    return static_cast<int64_t>(number);
  }
  return std::nullopt;
}

std::optional<double> numberOf(const mcp::Value* value) {
  if (!value || !value->is_number()) return std::nullopt;
  double number = value->get<double>();
  return std::isfinite(number) ? std::optional(number) : std::nullopt;
}

std::optional<double> numberIn(const mcp::Value& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(key);
  return numberOf(found == object.end() ? nullptr : &*found);
}

// Where a pointer gesture starts: x and y, else a drag's "from", else the
// first point of its path.
std::optional<std::pair<double, double>> gesturePoint(const ContextArguments& arguments) {
  auto x = numberOf(arguments.x);
  auto y = numberOf(arguments.y);
  if (x && y) return std::pair{*x, *y};
  if (const mcp::Value* from = arguments.from) {
    if (auto fx = numberIn(*from, "x"), fy = numberIn(*from, "y"); fx && fy) return std::pair{*fx, *fy};
  }
  if (const mcp::Value* path = arguments.path; path && path->is_array() && !path->empty()) {
    const mcp::Value& first = path->front();
    if (auto px = numberIn(first, "x"), py = numberIn(first, "y"); px && py) return std::pair{*px, *py};
  }
  return std::nullopt;
}

bool hasCapability(const ToolProfile& profile, ToolCapability capability) {
  return profile.hasCapability(capability);
}

bool sameApplication(const AppIdentity& a, const AppIdentity& b) {
  if (a.pid && b.pid) return *a.pid == *b.pid;
  return a.canonicalKey() == b.canonicalKey();
}

std::string doubleText(double number) {
  std::string text = fmt::format("{}", number);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

std::string describeForFingerprint(const mcp::Value* value) {
  if (!value) return "";
  switch (value->type()) {
    case mcp::Value::value_t::boolean:
      return value->get<bool>() ? "true" : "false";
    case mcp::Value::value_t::number_integer:
      return doubleText(static_cast<double>(value->get<int64_t>()));
    case mcp::Value::value_t::number_unsigned:
      return doubleText(static_cast<double>(value->get<uint64_t>()));
    case mcp::Value::value_t::number_float:
      return doubleText(value->get<double>());
    case mcp::Value::value_t::string:
      return value->get<std::string>();
    case mcp::Value::value_t::array: {
      std::string text;
      for (size_t index = 0; index < value->size(); ++index) {
        if (index) text += ",";
        text += describeForFingerprint(&(*value)[index]);
      }
      return text;
    }
    case mcp::Value::value_t::object: {
      // nlohmann keeps object keys in byte order, which is scalar order for UTF-8.
      std::string text;
      bool first = true;
      for (const auto& [key, member] : value->items()) {
        if (!first) text += ",";
        first = false;
        text += key + ":" + describeForFingerprint(&member);
      }
      return text;
    }
    default:
      return "";
  }
}

MCPToolError policyError(std::string message, std::map<std::string, std::string> details) {
  return MCPToolError{Code::policyDenied, std::move(message), std::move(details)};
}

// What a question names as acted on: the application, else the paths, else
// the tool.
std::string actedOn(const ActionContext& context) {
  if (context.targetApp) return context.targetApp->displayText();
  if (!context.targetPaths.empty()) return fmt::format("{}", fmt::join(context.targetPaths, " → "));
  return context.tool;
}

PolicyDecision confirmOrGrant(const ActionContext& context, const MCPSession& session, const ServerConfig& config,
                              const std::optional<std::string>& reason) {
  if (context.grantable && SessionManager::shared().hasGrant(context.grantToken, session.id)) {
    return PolicyDecision::allow();
  }
  const ToolProfile& profile = context.profile;
  ConfirmationRequest request;
  request.id = newUUID();
  request.sessionID = session.id;
  request.client = session.clientName;
  request.tool = context.tool;
  request.target = reason ? *reason : actedOn(context);
  request.effect = profile.title;
  request.risk = profile.risk;
  request.reversible = profile.reversible;
  request.preview = reason ? profile.title + " — " + *reason : profile.title;
  if (auto shown = runPreview(context.tool, context.arguments)) {
    // Code is shown under "The command, exactly as it will run": the command
    // alone, without the tool's title before it.
    if (context.tool == "Shell") request.preview = *shown;
    else request.preview += "\n" + *shown;
  }
  request.grantToken = context.grantToken;
  request.fingerprint = fingerprint(context);
  request.grantable = context.grantable;
  request.expiresAt = std::chrono::system_clock::now() +
                      std::chrono::duration_cast<std::chrono::system_clock::duration>(
                          std::chrono::duration<double>(config.policy.confirmationTimeout));
  request.title = "Allow " + lowercased(profile.title) + "?";
  request.why = reason ? "This needs approval because of " + *reason + "."
                       : "This action needs your approval before it runs.";
  request.requiresHold = profile.risk >= RiskLevel::destructive && !profile.reversible;
  request.isCode = context.tool == "Shell";
  return PolicyDecision::confirm(std::move(request));
}

// A read of what a protected application shows: a secret once read cannot
// be un-read, so the question says the risk is sensitive and not reversible,
// and the answer covers this one call only.
PolicyDecision confirmSecretRead(const ActionContext& context, const MCPSession& session, const ServerConfig& config,
                                 const std::string& reason) {
  ActionContext once = context;
  once.grantable = false;
  once.grantToken = "once:" + newUUID();
  PolicyDecision decision = confirmOrGrant(once, session, config, reason);
  if (auto* request = std::get_if<ConfirmationRequest>(&decision.value)) {
    request->risk = RiskLevel::sensitive;
    request->reversible = false;
    request->requiresHold = true;
  }
  return decision;
}

// Blocked, allowed-list and protection rules for one application; none when
// the application passes.
std::optional<PolicyDecision> judgeApplication(const AppIdentity& app, const ActionContext& context,
                                               const MCPSession& session, const ServerConfig& config) {
  const PolicySettings& policy = config.policy;
  std::string shown = app.displayText();
  std::string key = app.canonicalKey();
  if (identityMatches(app, policy.blockedApps)) {
    return PolicyDecision::deny(policyError(shown + " is a blocked application.", {{"app", key}}));
  }
  if (!policy.allowedApps.empty() && !identityMatches(app, policy.allowedApps)) {
    return PolicyDecision::deny(
        policyError(shown + " is not on the allowed-applications list.", {{"app", key}}));
  }
  if (!isProtectedApplication(app, policy.protectedApps)) return std::nullopt;
  if (hasCapability(context.profile, ToolCapability::screenshot) || context.tool == "Screenshot") {
    return PolicyDecision::deny(
        policyError("Refusing to capture " + shown + ": it is a protected application.", {{"app", key}}));
  }
  // Reading its windows hands over what it shows (a password manager's
  // entries): only listing windows and applications goes unasked, and the
  // listings hide its window titles.
  const bool readsWindows = context.profile.risk == RiskLevel::readOnly &&
                            hasCapability(context.profile, ToolCapability::accessibility) &&
                            context.tool != "windows_list";
  if (context.isSecureField || context.profile.risk >= RiskLevel::dataChanging) {
    return confirmOrGrant(context, session, config, "protected application " + shown);
  }
  if (readsWindows) return confirmSecretRead(context, session, config, "protected application " + shown);
  return std::nullopt;
}

const std::string kOutsideTextReason = "text read from the screen or a web page";

bool pressesReturn(const std::optional<mcp::Value>& arguments) {
  const mcp::Value* submit = argument(arguments, "submit");
  return submit && submit->is_boolean() && submit->get<bool>();
}

// Whether a call changes something rather than reads or waits. Typing that
// sends nothing is let through: the text stays in view in its field, and the
// key that would send it asks. A line break or any other control character
// typed is a key of its own (Return, an interrupt, an end of input).
bool acts(const ActionContext& context) {
  if (context.profile.risk < RiskLevel::dataChanging) return false;
  if (context.tool != "Type") return true;
  if (pressesReturn(context.arguments)) return true;
  auto text = textArgument(context.arguments, "text");
  if (!text) return true;
  return std::ranges::any_of(*text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

// A call that text from outside may have chosen: the user is asked about
// this one call, shown what it acts on and, for typing, what would be typed.
PolicyDecision confirmOutsideText(const ActionContext& once, const MCPSession& session, const ServerConfig& config) {
  PolicyDecision decision = confirmOrGrant(once, session, config, kOutsideTextReason);
  if (auto* request = std::get_if<ConfirmationRequest>(&decision.value)) {
    request->target = actedOn(once);
    if (once.tool == "Type") {
      request->preview += "\n" + textArgument(once.arguments, "text").value_or("");
      if (pressesReturn(once.arguments)) request->preview += "\nthen presses Return";
    }
  }
  return decision;
}

int severity(const std::optional<PolicyDecision>& decision) {
  if (!decision) return 0;
  if (decision->denial()) return 2;
  return decision->confirmation() ? 1 : 0;
}

// A call that reads or changes a hidden place of the home folder: the user's
// yes covers this tool on these very places for the session at most. A
// grant kept for good answers nothing here, and no answer keeps one: settings
// and keys are no place to let any client, in any later session, act unasked.
PolicyDecision confirmHiddenPlace(const ActionContext& context, const MCPSession& session, const ServerConfig& config,
                                  std::string_view reason) {
  ActionContext asked = context;
  // Named by every place the call names: trashing a link kept in a hidden
  // folder is not what a grant for the file it leads to allowed.
  if (context.grantable) asked.grantToken = grantToken(context.tool, context.targetApp, context.namedPlaces);
  if (context.grantable && SessionManager::shared().hasSessionGrant(asked.grantToken, session.id)) {
    return PolicyDecision::allow();
  }
  asked.grantable = false;
  PolicyDecision decision = confirmOrGrant(asked, session, config, std::string(reason));
  if (auto* request = std::get_if<ConfirmationRequest>(&decision.value)) {
    request->grantable = context.grantable;
    request->persistable = false;
    // The reason names no path: the card says where.
    request->target = actedOn(context);
  }
  return decision;
}

// Whether the call carries an item from one place to another: a copy or
// move, by a file tool or an application's adapter.
bool carriesItem(const std::string& tool, const std::optional<mcp::Value>& arguments) {
  if (tool == "files_copy" || tool == "files_move" || tool == "files_rename") return true;
  return tool == "adapter_invoke" && textArgument(arguments, "operation") == "move";
}

// Whether an item could be put at the canonical path now: its folder is
// there and nothing stands at its name (a link counts as itself).
bool freeToTake(const std::string& canonical) {
  const size_t slash = canonical.rfind('/');
  if (slash == std::string::npos || canonical == "/") return false;
  auto folder = FolderHandle::open(slash == 0 ? "/" : canonical.substr(0, slash));
  struct stat info {};
  return folder && ::fstatat(folder->fd(), canonical.c_str() + slash + 1, &info, AT_SYMLINK_NOFOLLOW) != 0 &&
         errno == ENOENT;
}

// How the item would cross the edge of the home folder's hidden places,
// found by walking what it holds now, stopping at the first entry that
// crosses; a walk that stops before its end counts what it did not see as
// crossing. Only between places policy allows, and onto a free name: a
// refused call, or one that finds its name taken, carries nothing and walks
// nothing. The tool looks again at each entry as it carries it.
HiddenCrossing carriedAcross(const std::string& from, const std::string& to, bool ignoringCase) {
  const std::string source = PathCanonicalization::canonicalItemPath(from);
  const std::string destination = PathCanonicalization::canonicalPath(to);
  const PolicySettings& policy = activeConfig().policy;
  if (PathPolicy::check(source, policy, ignoringCase) || PathPolicy::check(destination, policy, ignoringCase)) {
    return HiddenCrossing::none;
  }
  HiddenPlaceCrossing crossing(source, destination, PathPolicy::allowedRoots(policy), ignoringCase);
  if (!crossing.possible() || !freeToTake(destination)) return HiddenCrossing::none;
  const size_t slash = source.rfind('/');
  if (slash == std::string::npos || source == "/") return HiddenCrossing::none;
  auto folder = FolderHandle::open(slash == 0 ? "/" : source.substr(0, slash));
  if (!folder) return HiddenCrossing::none;
  return crossing.firstIn(folder->fd(), source.substr(slash + 1)).way;
}

bool namesClosedHiddenPlace(const ActionContext& context, const PolicySettings& policy) {
  if (!HiddenHomePlace::judgesTool(context.tool)) return false;
  const std::vector<std::string> roots = PathPolicy::allowedRoots(policy);
  return std::ranges::any_of(context.namedPlaces, [&](const std::string& place) {
    return HiddenHomePlace::closedPlaceOf(place, roots, context.caselessPaths).has_value();
  });
}

std::optional<PolicyDecision> judgePath(const std::string& path, const ActionContext& context,
                                        const ServerConfig& config) {
  if (auto refusal = PathPolicy::check(path, config.policy, context.caselessPaths)) {
    return PolicyDecision::deny(std::move(*refusal));
  }
  return std::nullopt;
}

}  // namespace

const std::set<std::string>& nonGrantableTools() {
  static const std::set<std::string> tools = {"Shell",        "fetch_url",    "navigate", "shortcuts_run", "adapter_invoke",
                                              "workflow_run", "Type",         "Shortcut", "cleanup_apply"};
  return tools;
}

std::string grantToken(const std::string& tool, const std::optional<AppIdentity>& app,
                       const std::vector<std::string>& paths) {
  std::string token = "tool:" + tool;
  if (!paths.empty()) {
    for (const std::string& path : paths) token += "|path:" + path;
  } else if (app) {
    token += "|app:" + app->canonicalKey();
  }
  return token;
}

std::string fingerprint(const std::string& tool, const std::optional<AppIdentity>& app,
                        const std::optional<std::string>& path, const std::optional<mcp::Value>& arguments) {
  std::string text = "tool=" + tool;
  text += '\x01';
  text += "app=" + (app ? app->canonicalKey() : std::string());
  text += '\x01';
  text += "path=" + path.value_or("");
  if (arguments && arguments->is_object()) {
    for (const auto& [key, value] : arguments->items()) {
      text += '\x01';
      text += key + "=" + describeForFingerprint(&value);
    }
  }
  return sha256Hex(text);
}

std::string fingerprint(const ActionContext& context) {
  return fingerprint(context.tool, context.targetApp, context.targetPath, context.arguments);
}

bool judgesArgument(std::string_view name) { return contextSlots().contains(name); }

std::optional<ActionContext> context(const std::string& tool, const std::optional<mcp::Value>& arguments) {
  auto resolver = targetResolver();
  return context(tool, arguments, *resolver);
}

std::optional<ActionContext> context(const std::string& tool, const std::optional<mcp::Value>& arguments,
                                     TargetResolver& resolver) {
  // The row is read where it is kept and copied once, into the context.
  const auto& rows = ToolProfiles::all();
  const auto row = rows.find(tool);
  if (row == rows.end()) return std::nullopt;
  const ToolProfile* profile = &row->second;

  ActionContext result;
  result.tool = tool;
  result.profile = *profile;
  result.arguments = arguments;

  const ContextArguments read(arguments);
  result.usesCoordinates =
      read.x || read.y || (hasCapability(*profile, ToolCapability::coordinateInput) && read.from);

  // The application a name argument stands for.
  std::optional<AppIdentity> named;
  if (auto app = textOf(read.app)) {
    named = resolver.resolveApp(*app);
  } else if (AppNameArguments::nameIsApplication(tool, *profile)) {
    if (auto name = textOf(read.name)) named = resolver.resolveApp(*name);
  }
  // An element or window belongs to one application whatever the call says.
  const std::optional<int64_t> element = idOf(read.elementId);
  std::optional<AppIdentity> owner;
  if (element) owner = resolver.appOfElement(*element);
  if (!owner) {
    if (auto window = idOf(read.windowId)) owner = resolver.appOfElement(*window);
  }

  if (owner) {
    result.targetApp = owner;
    if (named && !sameApplication(*named, *owner)) result.namedApp = named;
  } else if (named) {
    result.targetApp = named;
  } else if (auto point = gesturePoint(read);
             point && hasCapability(*profile, ToolCapability::coordinateInput) && result.usesCoordinates) {
    // A pointer gesture lands on whatever window is under it, not on the
    // frontmost application.
    result.targetApp = resolver.appAtPoint(point->first, point->second);
  } else if (hasCapability(*profile, ToolCapability::input) || hasCapability(*profile, ToolCapability::coordinateInput) ||
             hasCapability(*profile, ToolCapability::screenshot) ||
             hasCapability(*profile, ToolCapability::accessibility)) {
    result.targetApp = resolver.frontmostApp();
  }

  for (const mcp::Value* value : read.paths()) {
    auto text = textOf(value);
    if (!text) continue;
    std::string canonical = PathCanonicalization::canonicalPath(*text);
    std::string item = PathCanonicalization::canonicalItemPath(*text);
    result.namedPlaces.push_back(canonical);
    if (item != canonical) result.namedPlaces.push_back(std::move(item));
    result.targetPaths.push_back(std::move(canonical));
  }
  if (!result.targetPaths.empty()) result.targetPath = result.targetPaths.front();
  result.caselessPaths = std::ranges::any_of(
      result.targetPaths, [&](const std::string& path) { return resolver.isOnCaseInsensitiveVolume(path); });

  if (carriesItem(tool, arguments)) {
    auto from = textOf(read.from);
    auto to = textOf(read.to);
    if (from && to) result.carried = carriedAcross(*from, *to, result.caselessPaths);
  }

  if (element) result.isSecureField = resolver.isSecureElement(*element);

  result.grantable = !nonGrantableTools().contains(tool);
  result.grantToken =
      result.grantable ? grantToken(tool, result.targetApp, result.targetPaths) : "once:" + newUUID();
  return result;
}

namespace {

PolicyDecision judge(const ActionContext& context, const MCPSession& session, const ServerConfig& config) {
  const PolicySettings& policy = config.policy;
  const ToolProfile& profile = context.profile;
  const std::string& tool = context.tool;

  if (EmergencyStop::shared().isActive()) {
    return PolicyDecision::deny(
        {Code::emergencyStop, "Reset it from the menu bar or with Control-Option-Shift-Escape. MCP tools cannot clear it.",
         {}});
  }
  if (config.excludedTools.contains(tool)) {
    return PolicyDecision::deny(
        policyError(tool + " is disabled in this server's configuration (" + config.source + ").", {{"tool", tool}}));
  }
  if (profile.requiresOptIn == ToolCapability::shell && !policy.shellEnabled) {
    return PolicyDecision::deny(policyError(
        "Shell is disabled. Restart the server with QORVEL_SHELL=1 or set capabilities.shell to true in "
        "~/.nurlo/config.json.",
        {{"capability", "shell"}}));
  }
  if (profile.requiresOptIn == ToolCapability::audio && !policy.audioEnabled) {
    return PolicyDecision::deny(policyError(
        "Audio capture is disabled. Restart with QORVEL_AUDIO=1 or set capabilities.audio to true.",
        {{"capability", "audio"}}));
  }
  if (auto rule = policy.toolRules.find(tool); rule != policy.toolRules.end() && rule->second == ToolRule::deny) {
    return PolicyDecision::deny(policyError(tool + " is denied by a per-tool rule.", {{"tool", tool}}));
  }
  if (hasCapability(profile, ToolCapability::screenshot) && !policy.screenshotsEnabled) {
    return PolicyDecision::deny(policyError("Screenshots are disabled in policy.", {{"capability", "screenshot"}}));
  }
  if (!policy.coordinateInputEnabled &&
      (context.usesCoordinates || hasCapability(profile, ToolCapability::coordinateInput))) {
    return PolicyDecision::deny(policyError("Coordinate input is disabled in policy.",
                                            {{"capability", "coordinateInput"}, {"tool", tool}}));
  }
  if (policy.maxActionsPerSession > 0) {
    // The count already includes the call being judged, so a limit of N lets
    // calls 1 to N through.
    auto& manager = SessionManager::shared();
    int64_t count = manager.snapshot(manager.session(session.id)).actionCount;
    if (count > policy.maxActionsPerSession) {
      std::string limit = std::to_string(policy.maxActionsPerSession);
      return PolicyDecision::deny(
          policyError("This session has reached its action limit of " + limit + ".", {{"limit", limit}}));
    }
  }
  if (context.targetApp) {
    std::optional<PolicyDecision> decision = judgeApplication(*context.targetApp, context, session, config);
    if (context.namedApp && severity(decision) < 2) {
      auto other = judgeApplication(*context.namedApp, context, session, config);
      if (severity(other) > severity(decision)) decision = std::move(other);
    }
    if (decision) return *decision;
  }
  for (const std::string& path : context.targetPaths) {
    if (auto decision = judgePath(path, context, config)) return *decision;
  }
  if (namesClosedHiddenPlace(context, policy)) {
    return confirmHiddenPlace(context, session, config, HiddenHomePlace::kReason);
  }
  if (context.carried != HiddenCrossing::none) {
    return confirmHiddenPlace(context, session, config,
                              context.carried == HiddenCrossing::out ? HiddenPlaceCrossing::kOutReason
                                                                     : HiddenPlaceCrossing::kInReason);
  }
  if (context.isSecureField && profile.risk > RiskLevel::reversible) {
    return confirmOrGrant(context, session, config, "secure field");
  }
  if (profile.stagedVerification) return PolicyDecision::allow();
  if (profile.confirmationNormallyRequired || profile.risk >= RiskLevel::destructive) {
    return confirmOrGrant(context, session, config, std::nullopt);
  }
  return PolicyDecision::allow();
}

}  // namespace

PolicyDecision evaluate(const ActionContext& context, const MCPSession& session) {
  const std::shared_ptr<const ServerConfig> active = sharedActiveConfig();
  if (!context.afterOutsideText || !acts(context)) return judge(context, session, *active);
  // The text may have chosen the call: the user's answer covers this call
  // alone, and no grant given earlier, for the session or for good, answers
  // in the user's place.
  ActionContext once = context;
  once.grantable = false;
  once.grantToken = "once:" + newUUID();
  PolicyDecision decision = judge(once, session, *active);
  if (!decision.isAllow()) return decision;
  return confirmOutsideText(once, session, *active);
}

// Never cut: the user approves what the card shows, and a cut would let a
// client put what matters where nobody reads it: the tail of a command or a
// script, a value after a long one, an address's real host after padded
// credentials, the data a query carries out. The card's box scrolls.
std::optional<std::string> runPreview(const std::string& tool, const std::optional<mcp::Value>& arguments) {
  if (tool == "Shell") return textArgument(arguments, "command").value_or("");
  if (tool == "fetch_url" || tool == "navigate") return textArgument(arguments, "url").value_or("");
  if (tool != "adapter_invoke") return std::nullopt;
  std::string shown = textArgument(arguments, "app").value_or("") + " " + textArgument(arguments, "operation").value_or("");
  for (const char* key : {"url", "js", "path", "from", "to", "selector", "text", "pane"}) {
    if (auto value = textArgument(arguments, key)) shown += std::string(" ") + key + "=" + *value;
  }
  return shown;
}

}  // namespace nurlo::PolicyEngine
