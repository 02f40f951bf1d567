#include "support/process_lifecycle.h"

#include <gtest/gtest.h>

namespace nurlo {
namespace {

TEST(ProcessLifecycle, FormatsUptime) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "0.0s"}, {3.42, "3.4s"}, {75, "75.0s"}, {89.94, "89.9s"}, {90, "1m30s"}, {125, "2m05s"}, {3600, "60m00s"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProcessLifecycle::formatUptime(c.seconds), c.text) << c.seconds;
}

TEST(ProcessLifecycle, NamesSignals) {
  EXPECT_EQ(ProcessLifecycle::name(1), "SIGHUP");
  EXPECT_EQ(ProcessLifecycle::name(2), "SIGINT");
  EXPECT_EQ(ProcessLifecycle::name(15), "SIGTERM");
  EXPECT_EQ(ProcessLifecycle::name(9), "signal 9");
}

}  // namespace
}  // namespace nurlo
