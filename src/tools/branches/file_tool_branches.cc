/*
 * Reads the arguments of each file tool and forwards them to FileTools, which does the work on
 * disk. Tools with the same arguments go through withPath or withFromAndTo, so their refusals are
 * worded alike. Branches that read content or change the disk also forward the judgedPlaces of
 * their call context; list, search and metadata have no context and take a stop token they do not
 * use.
 */
#include "tools/branches/file_tool_branches.h"

#include <cstdint>
#include <limits>

#include "capabilities/file_tools.h"
#include "security/mcp_tool_error.h"
#include "tools/text_result.h"

namespace nurlo::FileToolBranches {

namespace {

constexpr int64_t kDefaultReadBytes = 100'000;

// Used before any FileTools call, so a refused call has not touched the disk.
mcp::CallToolResult invalid(const char* message) {
  return MCPToolError{MCPToolError::Code::invalidInput, message, {}}.result();
}

// One required path, then the tool.
template <typename Tool>
mcp::CallToolResult withPath(const ToolArguments& arguments, Tool tool) {
  auto path = arguments.text("path");
  if (!path) return invalid("path is required");
  return TextResult::of(tool(*path));
}

// A template, so that it accepts lambdas carrying the call's context. Both paths must be present
// before the tool runs; whether they exist or differ is left to the tool.
template <typename Tool>
mcp::CallToolResult withFromAndTo(const ToolArguments& arguments, Tool tool) {
  auto from = arguments.text("from");
  auto to = arguments.text("to");
  if (!from || !to) return invalid("from and to are required");
  return TextResult::of(tool(*from, *to));
}

}  // namespace

mcp::CallToolResult list(const ToolArguments& arguments, std::stop_token) {
  // This tool needs nothing but the path, so the function is passed directly instead of through a
  // lambda.
  return withPath(arguments, FileTools::filesList);
}

mcp::CallToolResult search(const ToolArguments& arguments, std::stop_token) {
  auto path = arguments.text("path");
  auto query = arguments.text("query");
  if (!path || !query) return invalid("path and query are required");
  return TextResult::of(FileTools::filesSearch(*path, *query));
}

mcp::CallToolResult read(const ToolArguments& arguments, const ToolCallContext& context) {
  auto path = arguments.text("path");
  if (!path) return invalid("path is required");
  int64_t maxBytes = kDefaultReadBytes;
  // The exact integer is tried first, and the floating-point reading is used only when there is
  // none. A value of 1e30 then becomes the largest int64_t and -1e30 the smallest, as converting
  // such a number directly would be undefined.
  if (auto whole = arguments.wholeNumber("maxBytes")) {
    maxBytes = *whole;
  } else if (auto number = arguments.number("maxBytes")) {
    // Beyond a 64-bit integer: as far as the reader goes in that direction.
    maxBytes = *number < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return TextResult::of(FileTools::filesRead(*path, maxBytes, context.judgedPlaces));
}

mcp::CallToolResult write(const ToolArguments& arguments, const ToolCallContext& context) {
  auto path = arguments.text("path");
  auto content = arguments.text("content");
  if (!path || !content) return invalid("path and content are required");
  // Without an explicit overwrite the tool is told false, so replacing a file has to be asked for.
  return TextResult::of(
      FileTools::filesWrite(*path, *content, arguments.boolean("overwrite", false), context.judgedPlaces));
}

mcp::CallToolResult copy(const ToolArguments& arguments, const ToolCallContext& context) {
  // Capturing context by reference is enough because the helper calls the lambda before it
  // returns.
  return withFromAndTo(arguments, [&](const std::string& from, const std::string& to) {
    return FileTools::filesCopy(from, to, context.judgedPlaces);
  });
}

mcp::CallToolResult move(const ToolArguments& arguments, const ToolCallContext& context) {
  return withFromAndTo(arguments, [&](const std::string& from, const std::string& to) {
    return FileTools::filesMove(from, to, context.judgedPlaces);
  });
}

mcp::CallToolResult createDirectory(const ToolArguments& arguments, const ToolCallContext& context) {
  // judgedPlaces has to be passed on here: the helper knows only the path.
  return withPath(arguments, [&](const std::string& path) {
    return FileTools::filesCreateDirectory(path, context.judgedPlaces);
  });
}

mcp::CallToolResult trash(const ToolArguments& arguments, const ToolCallContext& context) {
  return withPath(arguments, [&](const std::string& path) { return FileTools::filesTrash(path, context.judgedPlaces); });
}

mcp::CallToolResult metadata(const ToolArguments& arguments, std::stop_token) {
  return withPath(arguments, FileTools::filesMetadata);
}

}  // namespace nurlo::FileToolBranches
