// One recorded tool call of a workflow.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "accessibility/element_selector.h"

namespace nurlo {

struct WorkflowStep {
  std::string tool;
  // The element the call addressed, kept instead of its id, which means
  // nothing outside the process that handed it out.
  std::optional<ElementSelector> selector;
  // Argument values as text; the map keeps the keys in byte order, which for
  // UTF-8 is the order of Unicode scalar values.
  std::map<std::string, std::string> arguments;
  bool coordinateDependent = false;
  double timeout = 10;  // seconds; stored and editable, not applied on replay
  std::optional<std::string> waitFor;
  std::optional<std::string> expect;

  // Whether an argument's value was hidden when the call was recorded: the
  // recorder keeps a "[redacted …]" mark in its place, which no replay can use.
  static bool isHiddenValue(std::string_view value) { return value.starts_with("[redacted"); }

  // Whether an argument is the count that recorders once kept in place of
  // the arguments past their bound ("…": "[3 more arguments]", "[1 more
  // argument]"): no call had it, so no replay sends it.
  static bool isCountOfDropped(std::string_view name, std::string_view value) {
    if (name != "\u2026" || !value.starts_with('[')) return false;
    for (std::string_view end : {" more arguments]", " more argument]"}) {
      if (!value.ends_with(end)) continue;
      const std::string_view count = value.substr(1, value.size() - 1 - end.size());
      return !count.empty() && count.find_first_not_of("0123456789") == std::string_view::npos;
    }
    return false;
  }

  bool operator==(const WorkflowStep&) const = default;
};

}  // namespace nurlo
