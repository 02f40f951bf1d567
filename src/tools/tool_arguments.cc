/*
 * Turns the loosely typed JSON arguments of a call into optional C++ values. Each reader by name
 * goes through one member look-up and then checks the JSON kind, so a missing object, a missing
 * name and a wrong kind all end the same way: absent, or the fallback for a boolean. The object is
 * read through a single pointer, which leads either to an owned copy or to one the caller keeps
 * alive.
 */
#include "tools/tool_arguments.h"

#include <cmath>
#include <cstdint>

namespace nurlo {

namespace {

std::optional<double> finiteNumber(const mcp::Value& value) {
  auto number = numberValue(value);
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

std::optional<ToolPoint> pointFrom(const mcp::Value& value) {
  // Exactly two elements: [1, 2, 3] is no point, and neither is [1, "a"] if its second element
  // gives no finite number.
  if (value.is_array() && value.size() == 2) {
    auto x = finiteNumber(value[0]);
    auto y = finiteNumber(value[1]);
    if (x && y) return ToolPoint{*x, *y};
    return std::nullopt;
  }
  // Further members are ignored, so {"x": 1, "y": 2, "z": 3} reads as (1, 2).
  if (value.is_object() && value.contains("x") && value.contains("y")) {
    auto x = finiteNumber(value["x"]);
    auto y = finiteNumber(value["y"]);
    if (x && y) return ToolPoint{*x, *y};
  }
  return std::nullopt;
}

}  // namespace

ToolArguments::ToolArguments(std::optional<mcp::Value> arguments) : owned_(std::move(arguments)) {
  // The pointer must lead into owned_, since the parameter ends with the constructor. Anything but
  // an object, such as [1], is dropped and present() is then false.
  if (owned_ && owned_->is_object()) object_ = &*owned_;
  else owned_.reset();
}

ToolArguments ToolArguments::borrowing(const std::optional<mcp::Value>& arguments) {
  ToolArguments view;
  if (arguments && arguments->is_object()) view.object_ = &*arguments;
  return view;
}

ToolArguments::ToolArguments(const ToolArguments& other) : owned_(other.owned_), object_(other.object_) {
  // The pointer copied above still leads into the other object's own copy and would dangle once
  // that is gone, so it is aimed at this one's. A borrowed pointer stays as it is.
  if (owned_) object_ = &*owned_;
}

const mcp::Value* ToolArguments::member(const std::string& name) const {
  if (!object_) return nullptr;
  auto found = object_->find(name);
  return found == object_->end() ? nullptr : &*found;
}

std::optional<std::string> ToolArguments::text(const std::string& name) const {
  const mcp::Value* value = member(name);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<double> ToolArguments::number(const std::string& name) const {
  const mcp::Value* value = member(name);
  return value == nullptr ? std::nullopt : finiteNumber(*value);
}

std::optional<int64_t> ToolArguments::wholeNumber(const std::string& name) const {
  const mcp::Value* value = member(name);
  if (value == nullptr) return std::nullopt;
  // Tested before the signed case because is_number_integer is also true for unsigned values:
  // 9223372036854775808 would pass there and wrap to a negative number.
  if (value->is_number_unsigned()) {
    auto whole = value->get<uint64_t>();
    if (whole > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(whole);
  }
  if (value->is_number_integer()) return value->get<int64_t>();
  auto number = finiteNumber(*value);
  if (!number) return std::nullopt;
  double whole = std::trunc(*number);
  // 2^63 is exactly representable; everything below it and at or above -2^63 fits.
  constexpr double kLimit = 9223372036854775808.0;
  // Checked before the cast, which is undefined for a double out of range. 2.9 gives 2, -2.9 gives
  // -2, and -2^63 itself is accepted while 2^63 is not.
  if (whole >= kLimit || whole < -kLimit) return std::nullopt;
  return static_cast<int64_t>(whole);
}

bool ToolArguments::boolean(const std::string& name, bool fallback) const {
  const mcp::Value* value = member(name);
  if (value == nullptr || !value->is_boolean()) return fallback;
  return value->get<bool>();
}

std::optional<ToolPoint> ToolArguments::point(const std::string& name) const {
  const mcp::Value* value = member(name);
  return value == nullptr ? std::nullopt : pointFrom(*value);
}

std::optional<std::vector<ToolPoint>> ToolArguments::pointList(const std::string& name) const {
  const mcp::Value* value = member(name);
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::vector<ToolPoint> points;
  for (const auto& element : *value) {
    // Elements that are no points are skipped, so positions can shift: [[1, 2], true, [3, 4]]
    // gives two points. An empty array gives an empty list, not an absent one.
    if (auto point = pointFrom(element)) points.push_back(*point);
  }
  return points;
}

std::optional<std::vector<std::string>> ToolArguments::textList(const std::string& name) const {
  const mcp::Value* value = member(name);
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::vector<std::string> texts;
  for (const auto& element : *value) {
    // Other kinds are skipped: ["a", 1, "b"] gives "a" and "b".
    if (element.is_string()) texts.push_back(element.get<std::string>());
  }
  return texts;
}

}  // namespace nurlo
