// The names people see for a flow step's argument keys: the step card's
// field captions, and the replay's words when a field must be filled in.
#pragma once

#include <string>
#include <string_view>

namespace nurlo::kit {

// "Website" for url, "Wait (seconds)" for timeout, and so on; any other key
// in capitalised words.
std::string flowArgumentLabel(std::string_view key);

// Words split at "_", "-" and before each capital, each word's first
// character capitalised, joined by spaces: "max_results" → "Max Results".
std::string flowTitleCaseKey(std::string_view key);

}  // namespace nurlo::kit
