// What the Activity tab says of a call (its row's result word), read from
// the audit line the server wrote for it, as the application reads it.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace nurlo::testing {

// "(no record)" for a line that is not a whole record.
std::string activityWord(const nlohmann::json& line);

}  // namespace nurlo::testing
