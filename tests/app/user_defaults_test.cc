#include "app/user_defaults.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "support/file_io.h"
#include "testing/cpu_time.h"
#include "testing/deep_json.h"
#include "testing/forked_child.h"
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

// What stands at the name but is no small regular file is never opened: a
// pipe kept the app waiting at its start for a writer, a link to /dev/zero
// filled its memory, a link elsewhere was read as the settings, a folder made
// every set fail unsaid, and a file of 200 MB was read whole at every look.
// Each reads as unset; the first set moves it aside (the thing itself, never
// what a link names), says why once, and saves.
TEST(UserDefaults, WhatIsNoSmallRegularFileIsNeverOpenedAndIsSetAside) {
  const std::string finished = R"({"qorvel.onboardingDone": true})";
  struct Case {
    std::string name;
    std::function<void(const std::string& path, const std::string& outside)> make;
    std::string why;
  } cases[] = {
      {"a pipe", [](const std::string& path, const std::string&) { ::mkfifo(path.c_str(), 0600); },
       "it is not a regular file"},
      {"a link to a pipe", [](const std::string& path, const std::string& outside) {
         ::mkfifo(outside.c_str(), 0600);
         std::filesystem::create_symlink(outside, path);
       }, "it is a symbolic link"},
      {"a link to /dev/zero", [](const std::string& path, const std::string&) {
         std::filesystem::create_symlink("/dev/zero", path);
       }, "it is a symbolic link"},
      {"a link to a file elsewhere", [&](const std::string& path, const std::string& outside) {
         std::ofstream(outside) << finished;
         std::filesystem::create_symlink(outside, path);
       }, "it is a symbolic link"},
      {"a dangling link", [](const std::string& path, const std::string& outside) {
         std::filesystem::create_symlink(outside, path);
       }, "it is a symbolic link"},
      {"a folder", [](const std::string& path, const std::string&) { std::filesystem::create_directory(path); },
       "it is a folder"},
      {"a file of 200 MB", [&](const std::string& path, const std::string&) {
         std::ofstream file(path);
         file << R"({"qorvel.onboardingDone": true, "x": ")" << std::string(200 * 1024 * 1024, 'x') << "\"}";
       }, "it is larger than 1 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir home;
    UserDefaults defaults(home.path());
    const std::string outside = home.file("elsewhere");
    ASSERT_TRUE(FileIO::ensureDirectory(home.path() + "/.nurlo"));
    c.make(defaults.path(), outside);
    struct stat before {};
    ASSERT_EQ(::lstat(defaults.path().c_str(), &before), 0);
    const std::string said = home.file("said");
    // In a process of its own, so that one which waits or fills its memory
    // fails this case alone.
    testing::ForkedChild child([&](testing::ForkedChild&) {
      ::alarm(5);
      int err = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(err, STDERR_FILENO);
      const auto start = testing::threadCpuTimeNow();
      if (defaults.boolean("qorvel.onboardingDone")) return 10;
      if (defaults.string("qorvel.ollamaModel")) return 11;
      if (testing::threadCpuTimeNow() - start > std::chrono::seconds(1)) return 12;
      if (!defaults.setBoolean("qorvel.onboardingDone", true)) return 13;
      return defaults.boolean("qorvel.onboardingDone") ? 0 : 14;
    });
    EXPECT_EQ(child.join(), 0) << "10: read as set, 12: slow, 13: not saved; -1: killed (it waited)";
    std::vector<std::string> aside;
    for (const auto& entry : std::filesystem::directory_iterator(home.path() + "/.nurlo")) {
      if (entry.path().filename().string().starts_with("defaults.json.corrupt-")) aside.push_back(entry.path());
    }
    if (aside.size() != 1) {
      ADD_FAILURE() << aside.size() << " set aside";
      continue;
    }
    struct stat moved {};
    ASSERT_EQ(::lstat(aside[0].c_str(), &moved), 0);
    EXPECT_EQ(moved.st_ino, before.st_ino) << "the thing itself was moved aside";
    EXPECT_EQ(FileIO::read(said).value_or(""), "nurlo: " + defaults.path() + " could not be read, as " + c.why +
                                                   ". It was moved to " + aside[0] +
                                                   " and the app's settings start over.\n");
    if (c.name == "a link to a file elsewhere") {
      EXPECT_EQ(FileIO::read(outside), finished) << "left as it was";
    }
  }
}

// Processes that save at once (the app, a set-up from the command line) each
// keep what the others saved, and a file that can't be read is set aside by
// one of them only: each read the file, changed it and wrote it back, so a
// key saved meanwhile was lost, and a fresh file could be set aside as
// corrupt by a process that had read the old one.
TEST(UserDefaults, ProcessesSavingAtOnceLoseNothing) {
  constexpr int kProcesses = 8, kKeys = 25;
  testing::TempDir home;
  UserDefaults defaults(home.path());
  ASSERT_TRUE(FileIO::writeAtomically(defaults.path(), "[1, 2"));
  std::vector<std::unique_ptr<testing::ForkedChild>> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(std::make_unique<testing::ForkedChild>([&, p](testing::ForkedChild& self) {
      ::close(STDERR_FILENO);
      if (!self.waitForSignal()) return 2;
      for (int k = 0; k < kKeys; ++k) {
        if (!defaults.setBoolean("k" + std::to_string(p) + "." + std::to_string(k), true)) return 1;
      }
      return 0;
    }));
  }
  for (auto& child : children) child->signal();
  for (auto& child : children) EXPECT_EQ(child->join(), 0);
  int lost = 0;
  for (int p = 0; p < kProcesses; ++p) {
    for (int k = 0; k < kKeys; ++k) lost += defaults.boolean("k" + std::to_string(p) + "." + std::to_string(k)) ? 0 : 1;
  }
  EXPECT_EQ(lost, 0) << "of " << kProcesses * kKeys;
  std::vector<std::string> aside;
  for (const auto& entry : std::filesystem::directory_iterator(home.path() + "/.nurlo")) {
    if (entry.path().filename().string().starts_with("defaults.json.corrupt-")) aside.push_back(entry.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(FileIO::read(aside[0]), "[1, 2");
}

}  // namespace
}  // namespace nurlo
