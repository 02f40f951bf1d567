/*
 * Tests two on/off preferences that share one config file: accepting cookies, on by default, and
 * compact text reading, off by default. isEnabled asks the preference's environment variable
 * first, then the file, then the default; setEnabled rewrites the file through merging and also
 * updates the process-wide activeConfig. That value outlives a test, so several tests end by
 * setting a preference back. The fixture clears the variables and points QORVEL_CONFIG at a file
 * that does not exist until a test writes or saves it.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "config/preferences.h"
#include "testing/cpu_time.h"
#include "testing/deep_json.h"
#include "testing/temp_dir.h"

namespace nurlo {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// A file that cannot be opened reads as an empty string, not as an error.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// QORVEL_CONFIG points at a file in a fresh folder; the preference variables
// are unset for the test and restored after it.
class Preferences : public ::testing::Test {
 protected:
  void SetUp() override {
    // Values are saved before being unset, so a setting in the developer's own shell neither sways
    // the tests nor gets lost.
    for (const char* name : kVariables) {
      if (const char* value = std::getenv(name)) saved_[name] = value;
      ::unsetenv(name);
    }
    ::setenv("QORVEL_CONFIG", path_.c_str(), 1);
  }
  void TearDown() override {
    for (const char* name : kVariables) {
      // A variable that was absent is unset again rather than set to an empty string.
      if (saved_.contains(name)) ::setenv(name, saved_[name].c_str(), 1);
      else ::unsetenv(name);
    }
  }

  // The folder must exist already, or nothing is written. The date is set after the contents,
  // because writing moves it to the present.
  void writeConfig(const std::string& contents, time_t modified) {
    std::ofstream(path_) << contents;
    setModified(modified);
  }
  // Sets the access and modification times to a whole second with no nanoseconds, so two writes
  // given the same number carry identical dates.
  void setModified(time_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, path_.c_str(), times, 0);
  }

  // A test that sets a further variable must add it here, or its value stays for the tests that
  // follow.
  static constexpr const char* kVariables[] = {"QORVEL_CONFIG", "QORVEL_AUTO_ACCEPT_COOKIES",
                                               "QORVEL_COMPACT_READ_TEXT"};
  testing::TempDir folder_;
  std::string path_ = folder_.file("conf/config.json");
  std::map<std::string, std::string> saved_;
};

TEST_F(Preferences, EnvironmentFlagSpellings) {
  // Case does not matter for the accepted words, but spaces do: " yes" is not trimmed and counts
  // as false, as does any other unknown text such as "2". An empty value means no answer, which is
  // different from false.
  const std::pair<const char*, std::optional<bool>> cases[] = {
      {"Yes", true}, {"1", true}, {"TRUE", true}, {"on", true}, {"no", false},
      {"2", false},  {"off", false}, {" yes", false}, {"", std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    // The variables are passed in as a map, so these checks leave the process environment alone.
    EXPECT_EQ(AutoAcceptCookiesPreference::environmentFlag({{"QORVEL_AUTO_ACCEPT_COOKIES", value}}), expected)
        << value;
    EXPECT_EQ(CompactReadTextPreference::environmentFlag({{"QORVEL_COMPACT_READ_TEXT", value}}), expected) << value;
  }
  // Each preference looks up its own variable and ignores the other's.
  EXPECT_EQ(AutoAcceptCookiesPreference::environmentFlag({{"QORVEL_COMPACT_READ_TEXT", "1"}}), std::nullopt);
}

TEST_F(Preferences, DefaultsWithoutFileOrVariable) {
  EXPECT_TRUE(AutoAcceptCookiesPreference::isEnabled());
  EXPECT_FALSE(CompactReadTextPreference::isEnabled());
}

TEST_F(Preferences, AChangedFileIsSeenAndAnUnchangedOneIsNotParsedAgain) {
  std::filesystem::create_directories(folder_.file("conf"));
  writeConfig(R"({"policy": {"compact_read_text": true}})", 1'700'000'000);
  EXPECT_TRUE(CompactReadTextPreference::isEnabled());

  // New contents under the old date: the cached value stands, so the file
  // was not read again.
  writeConfig(R"({"policy": {"compact_read_text": false}})", 1'700'000'000);
  // The new text is also one byte longer than the old, so the size plays no part in noticing a
  // change; the date alone decides.
  EXPECT_TRUE(CompactReadTextPreference::isEnabled());
  EXPECT_TRUE(CompactReadTextPreference::isEnabled());

  // The contents were already false; moving the date by 100 seconds is what causes them to be
  // read.
  setModified(1'700'000'100);
  EXPECT_FALSE(CompactReadTextPreference::isEnabled());
}

TEST_F(Preferences, TheVariableWinsOverFileAndSetter) {
  std::filesystem::create_directories(folder_.file("conf"));
  writeConfig(R"({"policy": {"auto_accept_cookies": true}})", 1'700'000'000);
  ::setenv("QORVEL_AUTO_ACCEPT_COOKIES", "no", 1);
  EXPECT_FALSE(AutoAcceptCookiesPreference::isEnabled());
  // The setter still writes to the file, but the variable goes on deciding what isEnabled returns.
  AutoAcceptCookiesPreference::setEnabled(true);
  EXPECT_FALSE(AutoAcceptCookiesPreference::isEnabled());
  ::setenv("QORVEL_AUTO_ACCEPT_COOKIES", "", 1);
  EXPECT_TRUE(AutoAcceptCookiesPreference::isEnabled()) << "an empty variable leaves it to the file";
}

TEST_F(Preferences, SavingKeepsTheOtherSections) {
  std::filesystem::create_directories(folder_.file("conf"));
  // nlohmann reads a braced list as an object when each element is a pair starting with a string,
  // and as an array otherwise. So {"Click"} and {1, 2.5, nullptr} become arrays, and the rest
  // become nested objects.
  const nlohmann::json before = {
      {"tools", {{"exclude", {"Click"}}}},
      {"server", {{"port", 9100}, {"host", "::1"}}},
      {"capabilities", {{"shell", true}}},
      {"policy", {{"protected_paths", {"/Users/me/Secrets"}}, {"compact_read_text", true}}},
      {"unknown", {1, 2.5, nullptr}},
  };
  writeConfig(before.dump(), 1'700'000'000);

  AutoAcceptCookiesPreference::setEnabled(false);

  std::string text = readFile(path_);
  nlohmann::json expected = before;
  expected["policy"]["auto_accept_cookies"] = false;
  // Comparing parsed values shows that no other section changed, whatever the layout; the text
  // checks below cover the layout.
  EXPECT_EQ(nlohmann::json::parse(text), expected);
  EXPECT_TRUE(text.ends_with("}\n"));
  EXPECT_NE(text.find("\"/Users/me/Secrets\""), std::string::npos) << "slashes stay plain";
  EXPECT_NE(text.find("\"compact_read_text\" : true"), std::string::npos) << "the pretty layout";
  EXPECT_FALSE(AutoAcceptCookiesPreference::isEnabled());
  // The setter has to reach the running configuration as well as the file, and in both directions,
  // as the last two lines show.
  EXPECT_FALSE(activeConfig().policy.autoAcceptCookies);
  EXPECT_TRUE(CompactReadTextPreference::isEnabled());
  AutoAcceptCookiesPreference::setEnabled(true);
  EXPECT_TRUE(activeConfig().policy.autoAcceptCookies);
}

TEST_F(Preferences, SavingCreatesAPrivateFileAndKeepsAnExistingMode) {
  // Nothing has been written at path_ yet, so the setter starts without a file to merge into.
  CompactReadTextPreference::setEnabled(true);
  struct stat info {};
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_TRUE(CompactReadTextPreference::isEnabled());

  ::chmod(path_.c_str(), 0644);
  CompactReadTextPreference::setEnabled(false);
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  // The mode set by hand survives the rewrite; the private 0600 applies when the file is created.
  // The 07777 mask includes the set-id and sticky bits.
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  EXPECT_FALSE(CompactReadTextPreference::isEnabled());
  CompactReadTextPreference::setEnabled(false);
}

TEST_F(Preferences, SavingWritesThroughALinkToTheRealFile) {
  std::filesystem::create_directories(folder_.file("conf"));
  std::filesystem::create_directories(folder_.file("dotfiles"));
  const std::string real = folder_.file("dotfiles/nurlo.json");
  std::ofstream(real) << R"({"server": {"port": 9100}})";
  // The configured path is now a link. Saving by renaming a new file over it would replace the
  // link and leave the real file stale.
  std::filesystem::create_symlink(real, path_);

  CompactReadTextPreference::setEnabled(true);

  EXPECT_TRUE(std::filesystem::is_symlink(path_));
  auto saved = nlohmann::json::parse(readFile(real));
  EXPECT_EQ(saved["server"]["port"], 9100);
  EXPECT_EQ(saved["policy"]["compact_read_text"], true);
  CompactReadTextPreference::setEnabled(false);
}

TEST_F(Preferences, AFileThatCannotTakeTheKeyIsReportedAndLeftAlone) {
  using namespace std::chrono_literals;
  std::filesystem::create_directories(folder_.file("conf"));
  // contents is planted as the file, and reason is a part of the warning expected for it. 1e400 is
  // well-formed JSON but exceeds the largest double, about 1.8e308.
  struct Case {
    std::string contents;
    std::string reason;
  } cases[] = {
      {"[1, 2]", "config.json is not an object"},
      {"{not json", "syntax error"},
      {R"({"policy": {"capture_idle_gap": 1e400}})", "number overflow"},
      // Rewriting it recursed once a level and laid it out in a space that
      // grew with the square of its depth; it is refused unread, quickly.
      {R"({"policy": {"allowed_apps": )" + testing::deepJson(16000) + "}}",
       "config.json nests more than 128 levels deep"},
  };
  for (const auto& [contents, reason] : cases) {
    SCOPED_TRACE(reason);
    std::ofstream(path_) << contents;
    CaptureStderr();
    const auto spent = testing::threadCpuTime([] { AutoAcceptCookiesPreference::setEnabled(false); });
    std::string warnings = GetCapturedStderr();
    EXPECT_NE(warnings.find("nurlo: Could not save auto_accept_cookies to " + path_ + ": "), std::string::npos)
        << warnings.substr(0, 1000);
    EXPECT_NE(warnings.find(reason), std::string::npos) << warnings.substr(0, 1000);
    EXPECT_LT(spent, 1s);
    // Compared inside EXPECT_TRUE so that a failure does not print the whole deeply nested text.
    EXPECT_TRUE(readFile(path_) == contents);
  }
  AutoAcceptCookiesPreference::setEnabled(true);  // leave the process-wide value as found
}

TEST(PreferenceMerging, BuildsAndRepairsThePolicySection) {
  // No file and an empty file are treated alike: both give a fresh object holding just the policy
  // section.
  EXPECT_EQ(AutoAcceptCookiesPreference::merging(false, std::nullopt),
            "{\n  \"policy\" : {\n    \"auto_accept_cookies\" : false\n  }\n}\n");
  EXPECT_EQ(CompactReadTextPreference::merging(true, ""),
            "{\n  \"policy\" : {\n    \"compact_read_text\" : true\n  }\n}\n");
  // A policy that is not an object cannot take the key, so it is replaced, while the unrelated
  // "a/b" is kept.
  EXPECT_EQ(CompactReadTextPreference::merging(true, R"({"policy": "strict", "a/b": "c/d"})"),
            "{\n  \"a/b\" : \"c/d\",\n  \"policy\" : {\n    \"compact_read_text\" : true\n  }\n}\n");
  EXPECT_EQ(AutoAcceptCookiesPreference::merging(true, "[]").error(), "config.json is not an object");
  EXPECT_FALSE(AutoAcceptCookiesPreference::merging(true, "{oops").has_value());
  // Valid JSON is not enough; the top level has to be an object, so a bare number is refused like
  // the array above.
  EXPECT_FALSE(AutoAcceptCookiesPreference::merging(true, "42").has_value());
  EXPECT_EQ(AutoAcceptCookiesPreference::merging(true, R"({"a": 1e400})").error(), "number overflow parsing '1e400'");
  // Laid out again, a file this deep ended the process.
  EXPECT_EQ(CompactReadTextPreference::merging(true, R"({"a": )" + testing::deepJson(100000) + "}").error(),
            "config.json nests more than 128 levels deep");
}

}  // namespace
}  // namespace nurlo
