/*
 * Fills SystemFacts by hand and checks the text that describeSystem makes of it, so the results
 * don't depend on the machine running the tests. One test pins the whole report with its line
 * order, and the other looks for the wording used when facts are missing.
 */
#include "capabilities/system_info.h"

#include <gtest/gtest.h>

namespace nurlo {
namespace {

TEST(SystemInfo, DescribesEveryLineInOrder) {
  SystemFacts facts;
  facts.version = {14, 4, 1};
  facts.machine = "arm64";
  // The fractional width is cut, not rounded: 1512.7 prints as 1512. A whole scale still gets one
  // decimal.
  facts.screens = {{1512.7, 982, 2}, {1920, 1080, 1}};
  facts.frontmost = SystemFacts::Application{"Safari", "com.apple.Safari", 42};
  facts.accessibilityTrusted = true;
  facts.shellEnabled = true;
  facts.coordinateInputEnabled = true;
  EXPECT_EQ(describeSystem(facts),
            "macos=14.4.1\narch=arm64\n"
            "display 0: 1512x982 scale=2.0\ndisplay 1: 1920x1080 scale=1.0\n"
            "battery=see System Settings\nvolume=see System Settings\n"
            "frontmost=Safari (com.apple.Safari)\naccessibility=granted\nscreen_recording=missing_or_unknown\n"
            "speech=see System Settings\nshell=enabled\naudio=disabled\ncoordinate_input=enabled\n"
            "emergency_stop=off");
}

TEST(SystemInfo, UnknownsAndAbsences) {
  SystemFacts facts;
  // With no name and no bundle id the pid identifies the application; pid 42 above stays out of
  // the line.
  facts.frontmost = SystemFacts::Application{std::nullopt, std::nullopt, 77};
  facts.screenRecordingGranted = true;
  facts.emergencyStop = true;
  std::string text = describeSystem(facts);
  EXPECT_NE(text.find("arch=unknown\n\nbattery="), std::string::npos) << text;  // no screen: an empty line
  EXPECT_NE(text.find("\nfrontmost=? (pid 77)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\naccessibility=missing\nscreen_recording=granted\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\nemergency_stop=on"));

  facts.frontmost.reset();
  EXPECT_NE(describeSystem(facts).find("\nfrontmost=none\n"), std::string::npos);
}

}  // namespace
}  // namespace nurlo
