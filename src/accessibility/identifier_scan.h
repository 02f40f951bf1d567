// The e-mail and domain-name patterns of the exact-identifier list, found
// in one pass over the text. Matched by a backtracking engine, both patterns
// rescan a long run of letters, digits and dots from every start (a row of
// "a." costs time in the square of its length); these scanners find the very
// same matches, leftmost first and each as long as the engine makes it, in
// time proportional to the text:
//   e-mail:  [A-Z0-9._%+\-]+@[A-Z0-9.\-]+\.[A-Z]{2,}
//   domain:  \b(?:[a-z0-9](?:[a-z0-9\-]{0,61}[a-z0-9])?\.)+
//            (?:com|net|org|app|dev|io|edu|gov|info|biz)\b
// both matched ignoring case. Offsets are UTF-16 code units, as the engine's.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string_view>

namespace nurlo::IdentifierScan {

struct Match {
  int32_t start = 0;
  int32_t end = 0;
  bool operator==(const Match&) const = default;
};

// Takes each match in text order; false ends the scan.
using Taker = std::function<bool(Match)>;

enum class Outcome { finished, ended, stopped };

// `stopped` when the stop came before the end of the text, `ended` when the
// taker wanted no more.
Outcome emailAddresses(std::u16string_view text, const std::stop_token& stop, const Taker& take);
Outcome domainNames(std::u16string_view text, const std::stop_token& stop, const Taker& take);

}  // namespace nurlo::IdentifierScan
