// The tools a client may list: every declared tool minus those excluded by
// configuration and those whose opt-in capability is off, each with the
// title and annotation hints of its profile.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/types.h"

namespace nurlo {

struct ServerConfig;

// The catalogue under the active configuration, read afresh on every call.
std::vector<mcp::Tool> toolCatalog();
std::vector<mcp::Tool> toolCatalog(const ServerConfig& config);

// Appends the answer to tools/list as wire text, built again only once the
// active configuration has changed: listing is what every client does at
// connect.
void appendToolListText(std::string& out);

// Whether the configuration leaves the tool usable: not excluded, its
// opt-in capability on, screenshots and coordinate input on when it needs
// them, and no per-tool rule denying it.
bool configurationAllows(const std::string& tool, const ServerConfig& config);

// The names of every declared tool, whatever the configuration says.
const std::set<std::string>& allToolNames();

// The arguments a declared tool cannot run without, as its input schema's
// "required" lists them, whatever the configuration says; none for a tool
// nobody declared.
std::vector<std::string> requiredArguments(std::string_view tool);

// Whether a declared tool takes an argument of that name: its input schema
// lists it among the properties. A tool nobody declared takes none.
bool takesArgument(std::string_view tool, std::string_view name);

}  // namespace nurlo
