#include "support/file_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "support/folder_handle.h"
#include "testing/temp_dir.h"

namespace nurlo {
namespace {

namespace fs = std::filesystem;

TEST(FileTree, AFolderWithALinkInTheWayIsNotOpened) {
  testing::TempDir dir;
  std::string real = fs::canonical(dir.path()).string();
  fs::create_directories(real + "/a/b");
  fs::create_directory_symlink(real + "/a", real + "/link");
  EXPECT_TRUE(FolderHandle::open(real + "/a/b"));
  auto throughLink = FolderHandle::open(real + "/link/b");
  ASSERT_FALSE(throughLink);
  EXPECT_TRUE(throughLink.error() == ELOOP || throughLink.error() == ENOTDIR) << throughLink.error();
  EXPECT_FALSE(FolderHandle::openCreating(real + "/link/c"));
  EXPECT_FALSE(fs::exists(real + "/a/c"));
}

TEST(FileTree, RemovalTakesALinkAwayAndLeavesItsTarget) {
  testing::TempDir dir;
  std::string real = fs::canonical(dir.path()).string();
  fs::create_directories(real + "/kept/inner");
  std::ofstream(real + "/kept/inner/file") << "x";
  fs::create_directories(real + "/gone/deep");
  fs::create_directory_symlink(real + "/kept", real + "/gone/deep/link");
  auto folder = FolderHandle::open(real);
  ASSERT_TRUE(folder);
  EXPECT_EQ(FileTree::remove(folder->fd(), "gone"), 0);
  EXPECT_FALSE(fs::exists(real + "/gone"));
  EXPECT_TRUE(fs::exists(real + "/kept/inner/file"));
}

TEST(FileTree, AMoveAcrossFileSystemsCopiesThenRemoves) {
  testing::TempDir here;
  std::string shm = "/dev/shm";
  struct stat a {}, b {};
  if (::stat(shm.c_str(), &b) != 0 || ::stat(here.path().c_str(), &a) != 0 || a.st_dev == b.st_dev) {
    GTEST_SKIP() << "no second file system to move across";
  }
  std::string there = shm + "/nurlo-file-tree-" + std::to_string(::getpid());
  fs::create_directory(there);
  fs::create_directories(here.path() + "/tree/sub");
  std::ofstream(here.path() + "/tree/sub/file") << "payload";
  fs::create_symlink("sub/file", here.path() + "/tree/link");
  auto from = FolderHandle::open(fs::canonical(here.path()).string());
  auto to = FolderHandle::open(there);
  ASSERT_TRUE(from && to);
  EXPECT_EQ(FileTree::move(from->fd(), "tree", to->fd(), "tree"), 0);
  EXPECT_FALSE(fs::exists(here.path() + "/tree"));
  std::ifstream in(there + "/tree/sub/file");
  std::string moved;
  std::getline(in, moved);
  EXPECT_EQ(moved, "payload");
  EXPECT_TRUE(fs::is_symlink(there + "/tree/link"));
  // A taken name refuses the copy without touching what is there.
  fs::create_directory(here.path() + "/tree");
  EXPECT_EQ(FileTree::move(from->fd(), "tree", to->fd(), "tree"), EEXIST);
  EXPECT_TRUE(fs::exists(here.path() + "/tree"));
  fs::remove_all(there);
}

}  // namespace
}  // namespace nurlo
