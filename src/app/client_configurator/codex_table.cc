#include "app/client_configurator/codex_table.h"

#include <cstdio>

namespace nurlo::CodexTable {
namespace {

std::string_view trimmedBlanks(std::string_view text) {
  const char* blanks = " \t\r\n";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool isOurHeader(std::string_view line) {
  std::string_view text = trimmedBlanks(line);
  if (!text.starts_with(kHeader)) return false;
  std::string_view rest = trimmedBlanks(text.substr(kHeader.size()));
  return rest.empty() || rest.starts_with('#');
}

// The change in array depth a line makes, ignoring brackets inside strings
// and comments, so a multi-line array is read as one value.
int bracketBalance(std::string_view line) {
  int balance = 0;
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quote) {
      if (c == '\\' && quote == '"') ++i;
      else if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '#') {
      break;
    } else if (c == '[') {
      ++balance;
    } else if (c == ']') {
      --balance;
    }
  }
  return balance;
}

std::string keyOf(std::string_view line) {
  auto equals = line.find('=');
  if (equals == std::string_view::npos) return {};
  return std::string(trimmedBlanks(line.substr(0, equals)));
}

std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

std::string argsLine(const std::vector<std::string>& arguments) {
  std::string line = "args = [";
  for (size_t i = 0; i < arguments.size(); ++i) line += (i ? ", " : "") + quoted(arguments[i]);
  return line + "]\n";
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string result = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': result += "\\\""; break;
      case '\\': result += "\\\\"; break;
      case '\b': result += "\\b"; break;
      case '\t': result += "\\t"; break;
      case '\n': result += "\\n"; break;
      case '\f': result += "\\f"; break;
      case '\r': result += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04X", c);
          result += escape;
        } else {
          result += static_cast<char>(c);
        }
    }
  }
  return result + "\"";
}

std::string table(const std::string& binary, const std::vector<std::string>& arguments) {
  return std::string(kHeader) + "\ncommand = " + quoted(binary) + "\n" + argsLine(arguments);
}

std::string upserted(std::string_view text, const std::string& binary,
                     const std::vector<std::string>& arguments) {
  const std::vector<std::string_view> lines = linesOf(text);
  size_t header = 0;
  while (header < lines.size() && !isOurHeader(lines[header])) ++header;
  if (header == lines.size()) {
    std::string result(text);
    if (!result.empty() && !result.ends_with('\n')) result += '\n';
    return result + "\n" + table(binary, arguments);
  }

  std::string result;
  for (size_t i = 0; i <= header; ++i) result += lines[i];
  if (!result.ends_with('\n')) result += '\n';
  const std::string commandLine = "command = " + quoted(binary) + "\n";
  bool wroteCommand = false, wroteArgs = false;
  std::string body;
  size_t i = header + 1;
  for (; i < lines.size();) {
    if (trimmedBlanks(lines[i]).starts_with('[')) break;  // the next table
    // One key with its continuation lines while an array stays open.
    size_t end = i + 1;
    for (int depth = bracketBalance(lines[i]); depth > 0 && end < lines.size(); ++end) {
      depth += bracketBalance(lines[end]);
    }
    const std::string key = keyOf(lines[i]);
    if (key == "command") {
      if (!wroteCommand) body += commandLine;
      wroteCommand = true;
    } else if (key == "args") {
      if (!wroteCommand) body += commandLine;
      if (!wroteArgs) body += argsLine(arguments);
      wroteCommand = wroteArgs = true;
    } else {
      for (size_t k = i; k < end; ++k) body += lines[k];
      if (end == lines.size() && !body.empty() && !body.ends_with('\n')) body += '\n';
    }
    i = end;
  }
  std::string missing;
  if (!wroteCommand) missing += commandLine;
  if (!wroteArgs) missing += argsLine(arguments);
  if (!missing.empty()) {
    // Right under the header when neither is there, else after the command line.
    auto at = wroteCommand ? body.find(commandLine) + commandLine.size() : 0;
    body.insert(at, missing);
  }
  result += body;
  for (; i < lines.size(); ++i) result += lines[i];
  return result;
}

}  // namespace nurlo::CodexTable
