// Codex's configuration is TOML text that the user edits by hand. Our entry
// is found by parsing the file, however it is spelled, and only its command
// and args are rewritten, as text, so every other byte stays as it was. The
// result is parsed again and must hold the same settings but for those two.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace nurlo::CodexTable {

inline constexpr std::string_view kHeader = "[mcp_servers.nurlo]";

// A TOML basic string: quoted, with quotes, backslashes and control
// characters escaped.
std::string quoted(std::string_view text);

// The three lines of a fresh table, each ending with a line break.
std::string table(const std::string& binary, const std::vector<std::string>& arguments);

// Why a file was not edited.
struct Refusal {
  // tooDeep: nested past what the parser can take (TomlNesting), so never parsed.
  enum class Kind { notTOML, tooDeep, cannotKeep };
  Kind kind;
  std::string reason;  // for cannotKeep: what stood in the way, as a clause
};

// The text with our entry's command and args set (the same text when they
// already are). Without an entry, our table is appended after an empty line.
std::expected<std::string, Refusal> upserted(std::string_view text, const std::string& binary,
                                             const std::vector<std::string>& arguments);

// Whether the text parses and holds an entry for nurlo under mcp_servers
// (never for a text nested too deeply to parse).
bool hasEntry(std::string_view text);

}  // namespace nurlo::CodexTable
