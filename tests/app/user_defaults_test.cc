#include "app/user_defaults.h"

#include <gtest/gtest.h>

#include "support/file_io.h"
#include "testing/cpu_time.h"
#include "testing/deep_json.h"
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

// A store nested deeper than 128 levels is refused unread, whatever its
// depth: every key reads as unset, a set leaves the file as it is, and each
// costs little (copying or writing such a store back recursed once a level,
// and the pretty layout grew with the square of the depth).
TEST(UserDefaults, AFileNestedTooDeeplyReadsAsEmptyAndIsLeftAsItIs) {
  using namespace std::chrono_literals;
  struct Case {
    size_t depth;  // of the value beside the two keys, in the store's object
    bool readable;
  } cases[] = {{127, true}, {8000, false}, {300000, false}};
  for (const auto& [depth, readable] : cases) {
    SCOPED_TRACE(depth);
    testing::TempDir home;
    UserDefaults defaults(home.path());
    const std::string file = R"({"qorvel.ollamaModel": "llama3.2:3b", "qorvel.onboardingDone": true, "x": )" +
                             testing::deepJson(depth) + "}";
    ASSERT_TRUE(FileIO::writeAtomically(defaults.path(), file));
    std::optional<std::string> model;
    bool done = false, set = false;
    const auto spent = testing::threadCpuTime([&] {
      model = defaults.string("qorvel.ollamaModel");
      done = defaults.boolean("qorvel.onboardingDone");
      set = defaults.setString("qorvel.ollamaModel", "mistral");
    });
    EXPECT_LT(spent, 1s);
    EXPECT_EQ(model, readable ? std::optional<std::string>("llama3.2:3b") : std::nullopt);
    EXPECT_EQ(done, readable);
    EXPECT_EQ(set, readable);
    const auto written = FileIO::read(defaults.path()).value_or("");
    if (readable) {
      EXPECT_EQ(defaults.string("qorvel.ollamaModel"), "mistral");
      EXPECT_TRUE(defaults.boolean("qorvel.onboardingDone")) << "the other keys are kept";
    } else {
      EXPECT_EQ(written.size(), file.size()) << "the file was written over";
      EXPECT_TRUE(written == file);
    }
  }
}

}  // namespace
}  // namespace nurlo
