// Reads the arguments of a tool call by name, the same way for every tool:
// a member of the wrong JSON kind counts as absent, and so does a number no
// tool could use (not finite, or a whole number out of range).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mcp/types.h"
#include "support/value_number.h"

namespace nurlo {

struct ToolPoint {
  double x = 0;
  double y = 0;
  bool operator==(const ToolPoint&) const = default;
};

class ToolArguments {
 public:
  // Keeps its own copy of the arguments.
  explicit ToolArguments(std::optional<mcp::Value> arguments);
  // Reads arguments kept elsewhere, which outlive it: a call's, while the
  // call runs. No copy is made.
  static ToolArguments borrowing(const std::optional<mcp::Value>& arguments);
  // A copy reads what the original reads, from its own copy if it kept one.
  ToolArguments(const ToolArguments& other);
  ToolArguments& operator=(const ToolArguments&) = delete;

  bool present() const { return object_ != nullptr; }
  // The arguments object; null when there is none.
  const mcp::Value* raw() const { return object_; }

  std::optional<std::string> text(const std::string& name) const;
  // A finite number; infinities (as a client's 1e999 reads) count as absent.
  std::optional<double> number(const std::string& name) const;
  // The number with its fraction dropped toward zero; absent when that does
  // not fit a signed 64-bit integer.
  std::optional<int64_t> wholeNumber(const std::string& name) const;
  // JSON true or false, otherwise the default.
  bool boolean(const std::string& name, bool fallback) const;
  // [x, y] or {"x": x, "y": y}.
  std::optional<ToolPoint> point(const std::string& name) const;
  // The elements that are points, in order.
  std::optional<std::vector<ToolPoint>> pointList(const std::string& name) const;
  // The string elements, in order.
  std::optional<std::vector<std::string>> textList(const std::string& name) const;

 private:
  ToolArguments() = default;
  const mcp::Value* member(const std::string& name) const;

  std::optional<mcp::Value> owned_;
  const mcp::Value* object_ = nullptr;  // owned_'s value or the borrowed one
};

}  // namespace nurlo
