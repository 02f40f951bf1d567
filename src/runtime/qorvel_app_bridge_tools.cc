// Tool calls without a transport, and what the application asks about the
// tool set.
#include <cmath>
#include <cstddef>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "gateway/tool_gateway.h"
#include "mcp/json_rpc.h"
#include "runtime/qorvel_app_bridge.h"
#include "security/mcp_tool_error.h"
#include "security/tool_profiles.h"
#include "server/mcp_serving.h"
#include "session/runtime_store.h"
#include "session/session_manager.h"
#include "support/json_reader.h"
#include "support/thread_annotations.h"
#include "support/utf8_text.h"
#include "tools/tool_call_context.h"
#include "tools/tool_catalog.h"

namespace nurlo::QORVELAppBridge {
namespace {

enum class Carried { yes, no, tooDeep };

// Whether JSON can carry the value as it is: every number finite, every text
// and key well-formed UTF-8, and nothing nested deeper than a client's
// message may be. The walk recurses once per level, so a value past that
// depth is refused rather than looked at.
Carried carriable(const nlohmann::json& value, std::size_t depth = 1) {
  switch (value.type()) {
    case nlohmann::json::value_t::number_float:
      return std::isfinite(value.get<double>()) ? Carried::yes : Carried::no;
    case nlohmann::json::value_t::string:
      return Utf8Text::isValid(value.get_ref<const std::string&>()) ? Carried::yes : Carried::no;
    case nlohmann::json::value_t::array:
      if (depth > mcp::JsonRpc::kMaxNestingDepth) return Carried::tooDeep;
      for (const auto& item : value) {
        if (Carried inner = carriable(item, depth + 1); inner != Carried::yes) return inner;
      }
      return Carried::yes;
    case nlohmann::json::value_t::object:
      if (depth > mcp::JsonRpc::kMaxNestingDepth) return Carried::tooDeep;
      for (const auto& [key, item] : value.items()) {
        if (!Utf8Text::isValid(key)) return Carried::no;
        if (Carried inner = carriable(item, depth + 1); inner != Carried::yes) return inner;
      }
      return Carried::yes;
    default:
      return Carried::yes;
  }
}

std::string invalidArguments() {
  return MCPToolError{MCPToolError::Code::invalidInput, "arguments must be a JSON object.", {}}.humanMessage();
}

// In the words a client's transport refuses such a message with.
std::string tooDeepArguments() {
  return MCPToolError{MCPToolError::Code::invalidInput,
                      fmt::format("the arguments nest more than {} levels deep.", mcp::JsonRpc::kMaxNestingDepth), {}}
      .humanMessage();
}

// The application's own calls run in a session of their own, made once: the
// current session may be an HTTP client's of the application's listener,
// whose name and grants must not become the assistant's.
// Without `start`, none when the session was never made or is gone.
std::optional<std::string> assistantSessionID(bool start) {
  static Mutex lock;
  static std::optional<std::string> id GUARDED_BY(lock);
  MutexLock guard(lock);
  auto& sessions = SessionManager::shared();
  if (id) {
    for (const MCPSession& session : sessions.all()) {
      if (session.id == *id) return *id;
    }
  }
  if (!start) return std::nullopt;
  id = sessions.startSeparate(kAssistantClientName)->id;
  return *id;
}

std::string run(const std::string& name, nlohmann::json arguments, bool afterOutsideText = false) {
  mcp::CallToolParams call;
  call.name = name;
  call.arguments = std::move(arguments);
  ToolCallContext caller;
  caller.sessionID = assistantSessionID(true);
  caller.afterOutsideText = afterOutsideText;
  return recordedToolText(ToolGateway::run(call, caller));
}

}  // namespace

std::string callTool(const std::string& name, const nlohmann::json& arguments) {
  return callTool(name, arguments, false);
}

std::string callTool(const std::string& name, const nlohmann::json& arguments, bool afterOutsideText) {
  if (arguments.is_null()) return run(name, nlohmann::json::object(), afterOutsideText);
  if (!arguments.is_object()) return invalidArguments();
  switch (carriable(arguments)) {
    case Carried::yes:
      return run(name, arguments, afterOutsideText);
    case Carried::tooDeep:
      return tooDeepArguments();
    case Carried::no:
      break;
  }
  return invalidArguments();
}

void endAssistantExchange() {
  auto id = assistantSessionID(false);
  if (!id) return;
  auto& sessions = SessionManager::shared();
  auto session = sessions.session(*id);
  // An unknown id finds the current session, which is another client's.
  if (session->id != *id) return;
  sessions.withSession(session, [](MCPSession& each) { each.grants.clear(); });
  RuntimeStore::shared().noteSessionsChanged();
}

std::string callToolWithArgumentsJSON(const std::string& name, std::string_view argumentsJSON) {
  constexpr std::string_view blanks = " \t\n\r\v\f";
  const auto first = argumentsJSON.find_first_not_of(blanks);
  if (first == std::string_view::npos) return run(name, nlohmann::json::object());
  std::string_view text = argumentsJSON.substr(first, argumentsJSON.find_last_not_of(blanks) - first + 1);
  if (text == "{}") return run(name, nlohmann::json::object());
  auto decoded = JsonReader::read(text, mcp::JsonRpc::kMaxNestingDepth);
  if (!decoded && decoded.error() == JsonReader::Refusal::tooDeep) return tooDeepArguments();
  if (!decoded || !decoded->is_object()) return invalidArguments();
  return run(name, std::move(*decoded));
}

std::vector<std::string> toolNames() {
  std::vector<std::string> names;
  for (const ToolProfile& profile : ToolProfiles::list()) names.push_back(profile.name);
  return names;
}

std::optional<ToolSummary> toolSummary(const std::string& name) {
  auto profile = ToolProfiles::find(name);
  if (!profile) return std::nullopt;
  return ToolSummary{
      profile->title,
      std::string(toString(profile->risk)),
      profile->capabilities.empty() ? std::string("general") : std::string(toString(profile->capabilities.front())),
      configurationAllows(name, activeConfig()),
  };
}

std::string toolCatalogLines() {
  std::string lines;
  for (const mcp::Tool& tool : toolCatalog()) {
    if (!lines.empty()) lines += '\n';
    lines += tool.name;
    auto profile = ToolProfiles::find(tool.name);
    if (profile && !profile->title.empty()) lines += ": " + profile->title;
  }
  return lines;
}

std::string version() { return kServerVersion; }

}  // namespace nurlo::QORVELAppBridge
