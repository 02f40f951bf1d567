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

namespace {

// The verdict on a command's reading: none when it may run. Programs are
// looked up within the reading's allowance, each name once.
std::optional<MCPToolError> verdict(const ShellDecomposition& reading, ShellReader::Reading& allowance,
                                    const ShellLists& lists) {
  using Code = MCPToolError::Code;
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
    for (const auto& head : reading.heads) {
      const auto& file = allowance.program(head).file;
      std::string name = file ? programName(*file) : "";
      if (file && denied.contains(name)) {
        return MCPToolError{Code::policyDenied, name + " is on the Shell denylist.", {{"executable", name}}};
      }
    }
  }

  // A reading that ended, the lookups after it included, found out too little.
  const bool failed = reading.failed || allowance.ended();
  const std::optional<std::string> reason = allowance.ended() ? allowance.reason() : reading.reason;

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
    if (failed) {
      return MCPToolError{Code::policyDenied,
                          "This command cannot be checked against the Shell allowlist: " +
                              reason.value_or("it cannot be decomposed") + ".",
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

  if (failed) {
    return MCPToolError{Code::policyDenied,
                        "This command cannot be checked against the Shell denylist: " +
                            reason.value_or("it cannot be decomposed") + ".",
                        {{"mode", "denylist"}}};
  }
  if (auto refusal = unseenRefusal()) return refusal;
  if (!reading.heads.empty()) return std::nullopt;
  return MCPToolError{Code::invalidInput, "Could not determine which command would run.", {}};
}

// How a command the guard allows runs: with an allow list, a single simple
// command runs its words without a shell.
ShellPlan planFor(const ShellDecomposition& reading, CommandMode mode, const ShellLists& lists) {
  if (mode == CommandMode::shell && !lists.allowlist.empty() && reading.argv && !reading.argv->empty()) {
    return {ShellPlan::Kind::direct, "/usr/bin/env", *reading.argv};
  }
  return {};
}

}  // namespace

std::expected<ShellPlan, MCPToolError> judge(const std::string& command, CommandMode mode, const ShellLists& lists,
                                             std::stop_token stop) {
  if (mode == CommandMode::osascript) {
    if (auto refusal = evaluateAppleScript(command)) return std::unexpected(std::move(*refusal));
    return ShellPlan{};
  }
  ShellReader::Reading allowance(command, std::move(stop));
  ShellDecomposition reading = ShellReader::read(command, allowance);
  if (auto refusal = verdict(reading, allowance, lists)) return std::unexpected(std::move(*refusal));
  return planFor(reading, mode, lists);
}

std::optional<MCPToolError> evaluate(const std::string& command, CommandMode mode, const ShellLists& lists,
                                     std::stop_token stop) {
  auto judged = judge(command, mode, lists, std::move(stop));
  if (judged) return std::nullopt;
  return std::move(judged.error());
}

std::optional<MCPToolError> evaluate(const std::string& command, CommandMode mode) {
  return evaluate(command, mode, configuredLists());
}

ShellPlan plan(const std::string& command, CommandMode mode, const ShellLists& lists) {
  if (mode != CommandMode::shell || lists.allowlist.empty()) return {};
  return planFor(decompose(command), mode, lists);
}

ShellPlan plan(const std::string& command, CommandMode mode) { return plan(command, mode, configuredLists()); }

}  // namespace nurlo::ShellGuard
