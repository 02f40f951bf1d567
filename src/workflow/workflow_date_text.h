// TEMPORARY: stands in for the shared "d MMM HH:mm" formatter until it is on
// main; removed then.
#pragma once

#include <chrono>
#include <string>

namespace nurlo::WorkflowDateText {

std::string dayMonthTime(std::chrono::system_clock::time_point time);

}  // namespace nurlo::WorkflowDateText
