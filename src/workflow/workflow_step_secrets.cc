#include "workflow/workflow_step_secrets.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "audit/audit_redactor.h"
#include "support/url_text.h"

namespace nurlo::WorkflowStepSecrets {
namespace {

// Content the audit hides that a step keeps all the same, since its replay
// needs it and it is neither typed text nor a command: the address it opens
// (unless that carries a secret), what a search looks for, a key to press.
constexpr std::array<std::string_view, 3> kKeptContent = {"url", "query", "key"};
// A command in all but name, which the audit shows.
constexpr std::string_view kScript = "js";

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

std::string asciiLowered(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The address as a browser reads it before parsing: tabs and line breaks
// dropped wherever they are, spaces and control characters trimmed at
// either end.
std::string asRead(std::string_view url) {
  std::string text;
  text.reserve(url.size());
  for (char c : url) {
    if (c != '\t' && c != '\n' && c != '\r') text += c;
  }
  const auto outer = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  const auto first = std::ranges::find_if_not(text, outer);
  const auto last = std::find_if_not(text.rbegin(), std::make_reverse_iterator(first), outer).base();
  return std::string(first, last);
}

// An "@" before the end of the host part, whatever comes before it: with
// or without a scheme or slashes ("user:pass@host" too, which a browser
// takes for one), backslashes read as slashes.
bool hasUserInfo(std::string_view url) {
  size_t at = 0;
  if (!url.empty() && isAsciiLetter(url.front())) {
    size_t end = 1;
    while (end < url.size() && (isAsciiLetter(url[end]) || isAsciiDigit(url[end]) || url[end] == '+' ||
                                url[end] == '-' || url[end] == '.')) {
      ++end;
    }
    if (end < url.size() && url[end] == ':') at = end + 1;
  }
  while (at < url.size() && (url[at] == '/' || url[at] == '\\')) ++at;
  const size_t end = std::min(url.find_first_of("/\\?#", at), url.size());
  return url.substr(at, end - at).find('@') != std::string_view::npos;
}

// Every "name=value" of the address, wherever it puts one: its query, its
// fragment (#access_token=), a path parameter (;sessionid=).
bool hasSecretParameter(std::string_view url) {
  for (size_t start = 0; start < url.size();) {
    const size_t end = std::min(url.find_first_of("/\\?#&;", start), url.size());
    const std::string_view piece = url.substr(start, end - start);
    if (const size_t equals = piece.find('='); equals != std::string_view::npos && equals + 1 < piece.size()) {
      std::string name = URLText::percentDecoded(piece.substr(0, equals));
      std::ranges::replace(name, '+', ' ');
      if (AuditRedactor::namesSecret(name)) return true;
    }
    start = end + 1;
  }
  return false;
}

// Judged on the argument itself, not on what it holds.
bool hidesItself(std::string_view name, const mcp::Value& value) {
  const std::string lower = asciiLowered(name);
  if (lower == kScript || AuditRedactor::namesSecret(name)) return true;
  if (AuditRedactor::namesContent(name) && std::ranges::find(kKeptContent, lower) == kKeptContent.end()) return true;
  if (lower == "url") return value.is_string() && urlHoldsSecret(value.get_ref<const std::string&>());
  return false;
}

// Whether an array or object holds, at any depth, a member a step would hide.
bool holdsHidden(const mcp::Value& value) {
  std::vector<const mcp::Value*> left = {&value};
  while (!left.empty()) {
    const mcp::Value& each = *left.back();
    left.pop_back();
    if (each.is_object()) {
      for (auto member = each.begin(); member != each.end(); ++member) {
        if (hidesItself(member.key(), member.value())) return true;
        left.push_back(&member.value());
      }
    } else if (each.is_array()) {
      for (const mcp::Value& element : each) left.push_back(&element);
    }
  }
  return false;
}

}  // namespace

bool hides(std::string_view name, const mcp::Value& value) {
  return hidesItself(name, value) || ((value.is_object() || value.is_array()) && holdsHidden(value));
}

bool urlHoldsSecret(std::string_view url) {
  const std::string read = asRead(url);
  return hasUserInfo(read) || hasSecretParameter(read);
}

}  // namespace nurlo::WorkflowStepSecrets
