// Codex's configuration is TOML text that the user edits by hand; our table
// in it is edited as text, touching only the lines we own.
#pragma once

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

// The text with our table's command and args set. Only a whole, uncommented
// header line counts; every other line of the table (env, time-outs) and of
// the file stays. Without a table, one is appended after an empty line.
std::string upserted(std::string_view text, const std::string& binary,
                     const std::vector<std::string>& arguments);

}  // namespace nurlo::CodexTable
