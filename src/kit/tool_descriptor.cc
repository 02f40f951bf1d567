/*
 * Converts confirmation rules to and from their shown text, using one table for both directions.
 */
#include "kit/tool_descriptor.h"

namespace nurlo::kit {
namespace {

using Rule = ToolDescriptor::Rule;

struct Row {
  Rule rule;
  std::string_view text;
};

// toString indexes by enum value, so a row out of enum order would give the wrong text.
constexpr Row kRows[] = {
    {Rule::never, "Never asks"},
    {Rule::strictOnly, "Asks in Strict"},
    {Rule::perSession, "Asks once a session"},
    {Rule::always, "Always asks"},
};

}  // namespace

std::string_view toString(Rule rule) { return kRows[static_cast<size_t>(rule)].text; }

std::optional<Rule> toolRuleFrom(std::string_view text) {
  for (const Row& row : kRows)
    if (row.text == text) return row.rule;
  return std::nullopt;
}

}  // namespace nurlo::kit
