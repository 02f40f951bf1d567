// One application driven through its own automation interface: operations
// by name, arguments read from the tool call, a sentence for the agent back.
#pragma once

#include <string>
#include <vector>

#include "security/judged_places.h"
#include "support/tool_text.h"

namespace nurlo {

class ToolArguments;

class AppAdapter {
 public:
  virtual ~AppAdapter() = default;
  // The key an agent names the application by.
  virtual const std::string& id() const = 0;
  // Failures and refusals are sentences too, marked by their outcome;
  // nothing throws.
  virtual ToolText invoke(const std::string& operation, const ToolArguments& arguments) const = 0;
  // The same for a call policy judged by these canonical places: an adapter
  // that reads or changes files reaches a hidden place of the home folder
  // only at one of them, and carries one across its edge only so judged.
  // The others need not look.
  virtual ToolText invokeJudged(const std::string& operation, const ToolArguments& arguments,
                                const JudgedPlaces& judgedPlaces) const {
    (void)judgedPlaces;
    return invoke(operation, arguments);
  }
};

}  // namespace nurlo
