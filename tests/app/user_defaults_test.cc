#include "app/user_defaults.h"

#include <gtest/gtest.h>

#include "support/file_io.h"
#include "testing/temp_dir.h"

namespace nurlo {
namespace {

TEST(UserDefaults, BooleansBesideTexts) {
  testing::TempDir home;
  UserDefaults defaults(home.path());
  EXPECT_FALSE(defaults.boolean("qorvel.onboardingDone"));  // absent means false
  ASSERT_TRUE(defaults.setString("qorvel.ollamaModel", "llama3.2:3b"));
  ASSERT_TRUE(defaults.setBoolean("qorvel.onboardingDone", true));
  EXPECT_TRUE(UserDefaults(home.path()).boolean("qorvel.onboardingDone"));
  EXPECT_EQ(defaults.string("qorvel.ollamaModel"), "llama3.2:3b");
  // A text is not a Boolean.
  EXPECT_FALSE(defaults.boolean("qorvel.ollamaModel"));
  ASSERT_TRUE(defaults.setBoolean("qorvel.onboardingDone", false));
  EXPECT_FALSE(defaults.boolean("qorvel.onboardingDone"));
}

}  // namespace
}  // namespace nurlo
