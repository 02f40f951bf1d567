/*
 * Puts something different at the path `folder` for each row, calls KeptFolder::keep, and checks
 * both the answer and what is then on disk. Rows with a null `said` expect no message and nothing
 * moved. The others expect one entry renamed to begin with runtime.corrupt-, a message giving both
 * paths, and a new folder in its place.
 */
#include "support/kept_folder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "testing/temp_dir.h"

namespace nurlo {
namespace {

namespace fs = std::filesystem;

// Whatever has taken the folder's path where it cannot serve as one is moved
// aside whole and the folder made; a folder, or a link to one, is left be.
TEST(KeptFolder, MovesAsideWhatIsNoFolderAndMakesTheFolder) {
  struct Case {
    const char* label;
    std::function<void(const fs::path&)> place;
    const char* said;  // what the sentence says stood there; none: nothing moved
  };
  const Case cases[] = {
      {"missing", [](const fs::path&) {}, nullptr},
      {"a folder", [](const fs::path& at) { fs::create_directory(at); }, nullptr},
      {"a link to a folder",
       [](const fs::path& at) {
         // The target is named runtime-real, so the scan below for names beginning with
         // runtime.corrupt- does not count it.
         fs::create_directory(at.string() + "-real");
         fs::create_directory_symlink(at.string() + "-real", at);
       },
       nullptr},
      {"a file", [](const fs::path& at) { std::ofstream(at) << "kept\n"; }, "is a file, not a folder"},
      {"a link loop", [](const fs::path& at) { fs::create_symlink(at, at); },
       "is a symbolic link that leads round in a loop"},
      {"a link to nothing", [](const fs::path& at) { fs::create_symlink(at.string() + "-gone", at); },
       "is a symbolic link that leads nowhere"},
      {"a link to a file",
       [](const fs::path& at) {
         std::ofstream(at.string() + "-file") << "x";
         fs::create_symlink(at.string() + "-file", at);
       },
       "is a symbolic link to something that is not a folder"},
  };
  for (const Case& each : cases) {
    // A new parent for each row keeps one row's moved entry out of the next row's count.
    testing::TempDir parent;
    const fs::path folder = parent.file("runtime");
    each.place(folder);
    const auto moved = KeptFolder::keep(parent.path(), folder);
    // is_directory follows links, so a link to a folder passes as it stands.
    EXPECT_TRUE(fs::is_directory(folder)) << each.label;
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(parent.path())) {
      if (entry.path().filename().string().starts_with("runtime.corrupt-")) aside.push_back(entry.path());
    }
    if (!each.said) {
      EXPECT_FALSE(moved) << each.label << ": " << moved.value_or("");
      EXPECT_TRUE(aside.empty()) << each.label;
      continue;
    }
    // What follows dereferences `moved` and aside[0], so a failure here has to end the test.
    ASSERT_TRUE(moved) << each.label;
    ASSERT_EQ(aside.size(), 1u) << each.label;
    EXPECT_NE(moved->find(folder.string() + " " + each.said), std::string::npos) << each.label << ": " << *moved;
    EXPECT_NE(moved->find(aside[0].string()), std::string::npos) << each.label << ": " << *moved;
    // The loop link points at `folder`, where a real directory now stands, so following it could
    // report a directory; symlink_status looks at the link itself.
    EXPECT_NE(fs::symlink_status(aside[0]).type(), fs::file_type::directory) << each.label << ": kept as it was";
    struct stat made {};
    ASSERT_EQ(::stat(folder.c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0700u) << each.label;
  }
}

}  // namespace
}  // namespace nurlo
