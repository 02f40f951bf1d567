// How a tool is declared: its input schema is always an object schema with
// "type", "properties" and "required", and its property schemas carry only
// "type" plus "enum", "items" or "properties" where the type needs one.
// Meanings, defaults and limits belong in the tool's description.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "mcp/types.h"

namespace nurlo {

// Property name and property schema, in declaration order.
using PropertyList = std::vector<std::pair<std::string, mcp::Value>>;

// {"type":"object","properties":{…},"required":[…]}; "required" is kept as
// given, even when it names no property.
mcp::Value schema(const PropertyList& properties, const std::vector<std::string>& required);

// A declaration: name, description and input schema, nothing else set.
mcp::Tool tool(std::string name, std::string description, const PropertyList& properties,
               const std::vector<std::string>& required);

mcp::Value stringType();
mcp::Value numberType();  // ids, counts, coordinates and durations alike
mcp::Value booleanType();
mcp::Value enumOf(std::initializer_list<const char*> allowed);  // a string from the list
mcp::Value arrayOf(mcp::Value items);
mcp::Value pointType();  // {x, y} numbers, neither required

}  // namespace nurlo
