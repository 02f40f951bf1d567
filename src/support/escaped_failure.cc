#include "support/escaped_failure.h"

#include <algorithm>

#include "support/warn.h"

namespace nurlo::EscapedFailure {

namespace {
// A what() built from outside text may be long or span lines; the report is
// one line of bounded length.
constexpr std::size_t kMaxReportedBytes = 400;
}  // namespace

std::string describe(std::exception_ptr failure) noexcept {
  try {
    if (failure) std::rethrow_exception(failure);
    return "no exception";
  } catch (const std::exception& caught) {
    try {
      return caught.what();
    } catch (...) {
      return "an exception";
    }
  } catch (...) {
    return "an exception of an unknown type";
  }
}

void report(std::string_view where) noexcept {
  try {
    std::string text = describe(std::current_exception());
    if (text.size() > kMaxReportedBytes) text.resize(kMaxReportedBytes);
    std::ranges::replace_if(text, [](char c) { return c == '\n' || c == '\r'; }, ' ');
    std::string line = "unexpected failure in ";
    line += where;
    line += ": ";
    line += text;
    warn(line);
  } catch (...) {
    try {
      warn("unexpected failure");
    } catch (...) {
    }
  }
}

}  // namespace nurlo::EscapedFailure
