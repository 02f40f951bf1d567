// How numbers are written in tool result texts.
#pragma once

#include <cstddef>
#include <string>

namespace nurlo::NumberText {

// The shortest decimal form that reads back as the same double, with at
// least one digit after the point: 100 -> "100.0", 12.5 -> "12.5".
std::string decimal(double value);

// A count with its digits in groups of three: 400030 -> "400,030".
std::string grouped(std::size_t number);

}  // namespace nurlo::NumberText
