/*
 * Builds tool declarations and their JSON input schemas from small helpers that nest:
 * arrayOf(pointType()) describes a list of points.
 */
#include "tools/tool_schema.h"

namespace nurlo {

mcp::Value schema(const PropertyList& properties, const std::vector<std::string>& required) {
  // Starts as an object so that a tool without properties gets {} and not null.
  mcp::Value map = mcp::Value::object();
  // Assigned by name, so a property given twice keeps its last schema.
  for (const auto& [name, property] : properties) map[name] = property;
  return mcp::Value{{"type", "object"}, {"properties", std::move(map)}, {"required", required}};
}

mcp::Tool tool(std::string name, std::string description, const PropertyList& properties,
               const std::vector<std::string>& required) {
  mcp::Tool declared;
  declared.name = std::move(name);
  declared.description = std::move(description);
  declared.inputSchema = schema(properties, required);
  return declared;
}

mcp::Value stringType() { return {{"type", "string"}}; }
mcp::Value numberType() { return {{"type", "number"}}; }
mcp::Value booleanType() { return {{"type", "boolean"}}; }

mcp::Value enumOf(std::initializer_list<const char*> allowed) {
  // enumOf({"set", "unset"}) gives "enum": ["set", "unset"]; starting from an array keeps an empty
  // list as [] instead of null.
  mcp::Value values = mcp::Value::array();
  for (const char* value : allowed) values.push_back(value);
  return {{"type", "string"}, {"enum", std::move(values)}};
}

mcp::Value arrayOf(mcp::Value items) { return {{"type", "array"}, {"items", std::move(items)}}; }

mcp::Value pointType() {
  return {{"type", "object"}, {"properties", {{"x", numberType()}, {"y", numberType()}}}};
}

}  // namespace nurlo
