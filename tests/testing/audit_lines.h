// The audit trail a worker left in a home folder, one JSON value a line,
// oldest first; none when there is no audit file yet.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace nurlo::testing {

std::vector<nlohmann::json> auditLines(const std::string& home);

}  // namespace nurlo::testing
