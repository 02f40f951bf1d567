// What the boundaries do with an exception nobody below them caught (a
// thread's entry, an event-loop handler, a transport's read loop): describe
// it, and say so in one line on standard error, so the process keeps serving.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace nurlo::EscapedFailure {

// The exception's own text, or a plain phrase when it is not a std::exception.
std::string describe(std::exception_ptr failure) noexcept;

// One line on standard error naming where the failure escaped to and what it
// was; never throws. Call it from inside a catch block.
void report(std::string_view where) noexcept;

}  // namespace nurlo::EscapedFailure
