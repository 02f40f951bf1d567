#include "accessibility/identifier_scan.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/cpu_time.h"

namespace nurlo {
namespace {

// A stop requested while a scan runs through a long run ends it within the
// run: far sooner than the scan of the whole text, whose cost is the control.
TEST(IdentifierScan, AStopEndsAScanWithinALongRun) {
  std::u16string text = u"me@example.com ";
  while (text.size() < 2'000'000) text += u"a.";
  for (auto scan : {IdentifierScan::emailAddresses, IdentifierScan::domainNames}) {
    std::vector<IdentifierScan::Match> whole;
    const auto control = testing::threadCpuTime([&] {
      EXPECT_EQ(scan(text, {},
                     [&](IdentifierScan::Match match) {
                       whole.push_back(match);
                       return true;
                     }),
                IdentifierScan::Outcome::finished);
    });
    ASSERT_EQ(whole.size(), 1u);
    std::stop_source stop;
    IdentifierScan::Outcome outcome{};
    const auto stopped = testing::threadCpuTime([&] {
      outcome = scan(text, stop.get_token(), [&](IdentifierScan::Match) {
        stop.request_stop();
        return true;
      });
    });
    EXPECT_EQ(outcome, IdentifierScan::Outcome::stopped);
    EXPECT_LT(stopped * 10, control);
  }
}

}  // namespace
}  // namespace nurlo
