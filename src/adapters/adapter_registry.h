// Picks the application adapter an agent named, and decides which addresses
// an adapter may open at all.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mcp/types.h"
#include "security/judged_places.h"

namespace nurlo {

class ToolArguments;
struct UrlAddress;

namespace AdapterRegistry {

// The adapter's sentence as a successful result; an application key no
// adapter has is the one error (unsupportedOperation). The judged places are
// the canonical places policy judged the call by.
mcp::CallToolResult invoke(const std::string& app, const std::string& operation, const ToolArguments& arguments,
                           const JudgedPlaces& judgedPlaces = {});

// None when opening the address cannot run code: http and https, and files
// the path policy allows that are neither executable, nor scripts,
// installers, shortcuts or application bundles. Otherwise the refusal.
std::optional<std::string> refuseUnsafeOpen(const UrlAddress& address);

}  // namespace AdapterRegistry
}  // namespace nurlo
