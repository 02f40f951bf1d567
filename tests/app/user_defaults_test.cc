#include "app/user_defaults.h"

#include <gtest/gtest.h>

#include <filesystem>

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

// A store that can't be read (nested deeper than 128 levels, or no JSON
// object) reads as unset, and costs little whatever its depth (copying or
// writing such a store back recursed once a level, and the pretty layout grew
// with the square of the depth). The first set moves it aside under a name
// that says so, says once where it went, and starts the settings over, so a
// setting saved stays saved; it was left in place, and every set failed.
TEST(UserDefaults, AnUnreadableFileReadsAsEmptyAndIsSetAsideAtTheFirstSet) {
  using namespace std::chrono_literals;
  const std::string keys = R"({"qorvel.ollamaModel": "llama3.2:3b", "qorvel.onboardingDone": true, "x": )";
  struct Case {
    std::string file;
    std::optional<std::string> why;  // none: it reads
  } cases[] = {
      {keys + testing::deepJson(127) + "}", std::nullopt},
      {keys + testing::deepJson(8000) + "}", "it nests more than 128 levels deep"},
      {keys + testing::deepJson(300000) + "}", "it nests more than 128 levels deep"},
      {keys + "[1, 2", "it holds no JSON object"},
      {"[1, 2]", "it holds no JSON object"},
  };
  for (const auto& [file, why] : cases) {
    SCOPED_TRACE(file.substr(0, 80));
    testing::TempDir home;
    UserDefaults defaults(home.path());
    ASSERT_TRUE(FileIO::writeAtomically(defaults.path(), file));
    std::optional<std::string> model;
    bool done = false, set = false;
    ::testing::internal::CaptureStderr();
    const auto spent = testing::threadCpuTime([&] {
      model = defaults.string("qorvel.ollamaModel");
      done = defaults.boolean("qorvel.onboardingDone");
      set = defaults.setString("qorvel.ollamaModel", "mistral") && defaults.setBoolean("qorvel.onboardingDone", false);
    });
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_LT(spent, 1s);
    EXPECT_TRUE(set);
    EXPECT_EQ(defaults.string("qorvel.ollamaModel"), "mistral");
    std::vector<std::string> aside;
    for (const auto& entry : std::filesystem::directory_iterator(home.path() + "/.nurlo")) {
      if (entry.path().filename().string().starts_with("defaults.json.corrupt-")) aside.push_back(entry.path());
    }
    if (!why) {
      EXPECT_EQ(model, "llama3.2:3b");
      EXPECT_TRUE(done);
      EXPECT_TRUE(aside.empty());
      EXPECT_EQ(said, "");
      EXPECT_NE(FileIO::read(defaults.path()).value_or("").find("\"x\""), std::string::npos) << "the others are kept";
      continue;
    }
    EXPECT_EQ(model, std::nullopt);
    EXPECT_FALSE(done);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(FileIO::read(aside[0]) == file) << "kept as it was";
    EXPECT_EQ(said, "nurlo: " + defaults.path() + " could not be read, as " + *why + ". It was moved to " + aside[0] +
                        " and the app's settings start over.\n");
    EXPECT_EQ(FileIO::read(defaults.path()).value_or("").find("\"x\""), std::string::npos) << "started over";
  }
}

}  // namespace
}  // namespace nurlo
