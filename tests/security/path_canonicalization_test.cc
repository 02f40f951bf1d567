/*
 * Checks how path text becomes the one form that protection rules compare. Dots and doubled
 * slashes are taken out of the text first, then links in the part that exists are followed, and
 * the missing rest is appended as it stands; containment is judged on whole components. The disk
 * tests resolve their temporary folder's own path before building expected strings from it, so a
 * linked temp root does not upset them.
 */
#include "security/path_canonicalization.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "security/protected_path_table.h"
#include "support/user_paths.h"
#include "testing/temp_dir.h"

namespace nurlo {
namespace {

using namespace PathCanonicalization;

TEST(PathCanonicalization, DefaultProtectedPathsStartWithOurFolderAndEndWithSystemKeychains) {
  auto paths = defaultProtectedPaths();
  ASSERT_EQ(paths.size(), ProtectedPathTable::entries().size());
  EXPECT_TRUE(paths.front().ends_with("/.nurlo"));
  EXPECT_EQ(paths.back(), "/Library/Keychains");
  // Each entry once, below the home folder unless it is one of the system's.
  std::set<std::string> unique(paths.begin(), paths.end());
  EXPECT_EQ(unique.size(), paths.size());
  size_t system = 0;
  for (const std::string& path : paths) {
    if (!path.starts_with(UserPaths::home() + "/")) ++system;
  }
  // Counts what lies outside the home folder; adding a system path to the table, or dropping one,
  // means changing this number.
  EXPECT_EQ(system, 10u);
}

TEST(PathCanonicalization, StandardizesWithoutTouchingTheDisk) {
  // "/a/b/../../.." goes up one step too many and stays at the root, as "/.." does.
  const std::pair<std::string, std::string> cases[] = {
      {"/a/./b/../c", "/a/c"}, {"//a///b/", "/a/b"}, {"/..", "/"}, {"/a/b/../../..", "/"}, {"/", "/"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(standardized(input), expected) << input;
}

TEST(PathCanonicalization, ContainmentIsByWholeComponents) {
  struct Case {
    std::string path, root;
    bool ignoringCase, within;
  };
  // "/h/.sshx/a" shares its opening letters with the root but not a component. The last row needs
  // full case folding, in which "ß" equals "ss"; lowering single letters would miss it.
  const Case cases[] = {
      {"/h/.ssh", "/h/.ssh", false, true},
      {"/h/.ssh/id", "/h/.ssh", false, true},
      {"/h/.sshx/a", "/h/.ssh", false, false},
      {"/h/a", "/h/", false, true},
      {"/H/.SSH/id", "/h/.ssh", false, false},
      {"/H/.SSH/id", "/h/.ssh", true, true},
      {"/H/.SSHx/id", "/h/.ssh", true, false},
      {"/h/STRASSE/x", "/h/straße", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isWithin(c.path, c.root, c.ignoringCase), c.within) << c.path << " in " << c.root;
  }
}

// A file that does not exist yet under a linked folder resolves to where the
// link points, so a link can't smuggle a write into a protected folder.
TEST(PathCanonicalization, ResolvesTheExistingPartOfAPath) {
  testing::TempDir dir;
  std::string real = resolvingExistingPart(dir.path());
  std::filesystem::create_directory(real + "/target");
  std::filesystem::create_directory_symlink(real + "/target", real + "/link");
  EXPECT_EQ(canonicalPath(real + "/link/new/file.txt"), real + "/target/new/file.txt");
  EXPECT_EQ(canonicalPath(real + "/link/../link/x"), real + "/target/x") << "'..' is taken lexically first";
  EXPECT_EQ(canonicalPath("/no-such-root-folder/a"), "/no-such-root-folder/a");
}

// Resolved one step at a time from open folders: a path longer than the
// system takes whole still has its links resolved, and a link that leads
// nowhere stays as itself.
TEST(PathCanonicalization, ResolvesPathsOfAnyLengthStepByStep) {
  testing::TempDir dir;
  std::string real = resolvingExistingPart(dir.path());
  std::string name(200, 'd');
  std::string chain = real;
  // Folders are made one name at a time from an open parent, because a call given the full path
  // would fail beyond PATH_MAX. The 24 levels of "/" and 200 letters add 4824 bytes, more than the
  // 4096 of Linux.
  int folder = ::open(real.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < 24; ++level) {
    ASSERT_EQ(::mkdirat(folder, name.c_str(), 0700), 0);
    int next = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(folder);
    folder = next;
    chain += "/" + name;
  }
  ASSERT_EQ(::symlinkat(real.c_str(), folder, "up"), 0);
  ::close(folder);
  ASSERT_GT(chain.size(), size_t{PATH_MAX});
  EXPECT_EQ(canonicalPath(chain + "/up/.nurlo/runtime"), real + "/.nurlo/runtime");
  EXPECT_EQ(canonicalPath(chain + "/missing/x"), chain + "/missing/x");

  std::filesystem::create_symlink(real + "/nowhere/deeper", real + "/dangling");
  EXPECT_EQ(canonicalPath(real + "/dangling"), real + "/dangling");
  // This ".." sits in the link, not in the path text, so it is taken from the folder holding the
  // link and leads to the parent of real.
  std::filesystem::create_directory_symlink("..", real + "/parent");
  EXPECT_EQ(canonicalPath(real + "/parent/x"), std::filesystem::path(real).parent_path().string() + "/x");
  std::filesystem::remove_all(real + "/" + name);
}

TEST(PathCanonicalization, ExpandsTildeAgainstHome) {
  testing::TempDir home;
  // Copied into a string at once, since setenv may invalidate the pointer that getenv returned.
  std::string saved = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", home.path().c_str(), 1);
  std::string resolvedHome = resolvingExistingPart(home.path());
  EXPECT_EQ(canonicalPath("~/notes/../notes/a.txt"), resolvedHome + "/notes/a.txt");
  setenv("HOME", saved.c_str(), 1);
}

TEST(PathCanonicalization, OrdinaryTemporaryFolderComparesCase) {
  testing::TempDir dir;
  // Asks about a path that does not exist yet, and expects the temporary folder to be on a
  // case-sensitive volume.
  EXPECT_FALSE(isOnCaseInsensitiveVolume(dir.path() + "/not/yet/there"));
}

}  // namespace
}  // namespace nurlo
