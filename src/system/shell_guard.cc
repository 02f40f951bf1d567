#include "system/shell_guard.h"

#include <set>

#include "config/server_config.h"
#include "support/unicode_text.h"
#include "system/shell_names.h"
#include "system/shell_reader.h"
#include "system/shell_text.h"

namespace nurlo::ShellGuard {

namespace {

using ShellNames::programName;
using ShellNames::resolvedProgram;
using ShellText::codePoints;
using ShellText::isWhiteSpace;
using ShellText::utf8;

constexpr const char* kAppleScriptPatterns[] = {
    "do shell script", "do script",     "run script", "system attribute", "nstask", "nsapplescript",
    "current application's nstask", "objc."};

std::string lowercased(const std::string& text) { return UnicodeText::lowercased(text); }

std::set<std::string> lowercasedSet(const std::vector<std::string>& entries) {
  std::set<std::string> out;
  for (const auto& entry : entries) out.insert(lowercased(entry));
  return out;
}

std::optional<MCPToolError> evaluateAppleScript(const std::string& script) {
  std::string lower = lowercased(script);
  for (const char* pattern : kAppleScriptPatterns) {
    if (lower.find(pattern) == std::string::npos) continue;
    return MCPToolError{MCPToolError::Code::policyDenied,
                        std::string("AppleScript containing \"") + pattern +
                            "\" is blocked because it can reach a shell. Use the Shell tool in shell mode, which is "
                            "separately gated.",
                        {{"pattern", pattern}}};
  }
  return std::nullopt;
}

ShellLists configuredLists() {
  ServerConfig config = activeConfig();
  return {config.policy.shellAllowlist, config.policy.shellDenylist};
}

}  // namespace

ShellDecomposition decompose(const std::string& command) { return ShellReader::read(command); }

std::optional<std::vector<std::string>> simpleArgv(const std::string& command) {
  std::u32string chars = codePoints(command);
  std::vector<std::string> words;
  std::u32string word;
  bool started = false;
  enum class Quote { none, single, dbl } quote = Quote::none;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    char32_t c = chars[i];
    if (quote == Quote::single) {
      if (c == U'\'') {
        quote = Quote::none;
      } else {
        word += c;
      }
    } else if (quote == Quote::dbl) {
      if (c == U'"') {
        quote = Quote::none;
      } else if (c == U'\\') {
        if (++i >= chars.size()) return std::nullopt;
        word += chars[i];
      } else {
        word += c;
      }
    } else if (c == U'\\') {
      if (++i >= chars.size()) return std::nullopt;
      word += chars[i];
      started = true;
    } else if (c == U'\'' || c == U'"') {
      quote = c == U'\'' ? Quote::single : Quote::dbl;
      started = true;
    } else if (isWhiteSpace(c)) {
      if (started) words.push_back(utf8(word));
      word.clear();
      started = false;
    } else {
      word += c;
      started = true;
    }
  }
  if (quote != Quote::none) return std::nullopt;
  if (started) words.push_back(utf8(word));
  return words;
}

std::optional<MCPToolError> evaluate(const std::string& command, CommandMode mode, const ShellLists& lists) {
  using Code = MCPToolError::Code;
  if (mode == CommandMode::osascript) return evaluateAppleScript(command);
  ShellDecomposition reading = decompose(command);

  std::set<std::string> denied = lowercasedSet(lists.denylist);
  for (const auto& head : reading.heads) {
    std::string name = programName(head);
    if (denied.contains(name)) {
      return MCPToolError{Code::policyDenied, name + " is on the Shell denylist.", {{"executable", name}}};
    }
  }
  // A link that gives a denied program another name runs it all the same.
  // Each name is looked up once, however often the command runs it.
  if (!denied.empty()) {
    std::set<std::string> looked;
    for (const auto& head : reading.heads) {
      if (!looked.insert(head).second) continue;
      auto file = resolvedProgram(head);
      std::string name = file ? programName(*file) : "";
      if (file && denied.contains(name)) {
        return MCPToolError{Code::policyDenied, name + " is on the Shell denylist.", {{"executable", name}}};
      }
    }
  }

  // While programs are denied, one that runs commands the guard cannot read
  // could run any of them.
  auto unseenRefusal = [&]() -> std::optional<MCPToolError> {
    if (denied.empty() || !reading.unseen) return std::nullopt;
    return MCPToolError{Code::policyDenied,
                        "This command cannot be checked against the Shell denylist: " + *reading.unseen +
                            ", so the guard cannot see what would run.",
                        {{"mode", "denylist"}}};
  };

  if (!lists.allowlist.empty()) {
    if (reading.failed) {
      return MCPToolError{Code::policyDenied,
                          "This command cannot be checked against the Shell allowlist: " +
                              reading.reason.value_or("it cannot be decomposed") + ".",
                          {{"mode", "allowlist"}}};
    }
    if (auto refusal = unseenRefusal()) return refusal;
    if (!reading.argv) {
      return MCPToolError{Code::policyDenied,
                          "An allowlist is configured, so Shell accepts a single simple command only -- no pipelines, "
                          "operators, redirection or command substitution.",
                          {{"mode", "allowlist"}}};
    }
    // The word itself, not a path's last component: /tmp/x/ls is not ls.
    std::string program = lowercased(reading.argv->front());
    if (lowercasedSet(lists.allowlist).contains(program)) return std::nullopt;
    return MCPToolError{Code::policyDenied, program + " is not on the Shell allowlist.", {{"executable", program}}};
  }

  if (reading.failed) {
    return MCPToolError{Code::policyDenied,
                        "This command cannot be checked against the Shell denylist: " +
                            reading.reason.value_or("it cannot be decomposed") + ".",
                        {{"mode", "denylist"}}};
  }
  if (auto refusal = unseenRefusal()) return refusal;
  if (!reading.heads.empty()) return std::nullopt;
  return MCPToolError{Code::invalidInput, "Could not determine which command would run.", {}};
}

std::optional<MCPToolError> evaluate(const std::string& command, CommandMode mode) {
  return evaluate(command, mode, configuredLists());
}

ShellPlan plan(const std::string& command, CommandMode mode, const ShellLists& lists) {
  if (mode == CommandMode::shell && !lists.allowlist.empty()) {
    ShellDecomposition reading = decompose(command);
    if (reading.argv && !reading.argv->empty()) {
      return {ShellPlan::Kind::direct, "/usr/bin/env", *reading.argv};
    }
  }
  return {};
}

ShellPlan plan(const std::string& command, CommandMode mode) { return plan(command, mode, configuredLists()); }

}  // namespace nurlo::ShellGuard
