/*
 * Checks, against real temporary folders, that opening, removing, moving and walking a tree do not
 * follow symbolic links and report failures as error numbers. Each test builds its tree by path,
 * opens a FolderHandle on it, and hands that descriptor with a relative name to FileTree. Results
 * are then read back by path, so the file system itself is the witness. The walk test also runs in
 * a forked child, because it has to give up root for good.
 */
#include "support/file_tree.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/folder_handle.h"
#include "testing/forked_child.h"
#include "testing/temp_dir.h"

namespace nurlo {
namespace {

namespace fs = std::filesystem;

TEST(FileTree, AFolderWithALinkInTheWayIsNotOpened) {
  testing::TempDir dir;
  // The temporary folder's own path may pass through a link, which open would refuse, so it is
  // resolved first.
  std::string real = fs::canonical(dir.path()).string();
  fs::create_directories(real + "/a/b");
  fs::create_directory_symlink(real + "/a", real + "/link");
  EXPECT_TRUE(FolderHandle::open(real + "/a/b"));
  auto throughLink = FolderHandle::open(real + "/link/b");
  ASSERT_FALSE(throughLink);
  // Which error a link gives depends on the open flags: O_NOFOLLOW alone yields ELOOP, with
  // O_DIRECTORY it can be ENOTDIR.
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
  // A removal that followed the link inside gone/deep would empty kept as well.
  EXPECT_EQ(FileTree::remove(folder->fd(), "gone"), 0);
  EXPECT_FALSE(fs::exists(real + "/gone"));
  EXPECT_TRUE(fs::exists(real + "/kept/inner/file"));
}

TEST(FileTree, AMoveAcrossFileSystemsCopiesThenRemoves) {
  testing::TempDir here;
  std::string shm = "/dev/shm";
  struct stat a {}, b {};
  // Within one device a plain rename would do, and the copying path would go untested.
  if (::stat(shm.c_str(), &b) != 0 || ::stat(here.path().c_str(), &a) != 0 || a.st_dev == b.st_dev) {
    GTEST_SKIP() << "no second file system to move across";
  }
  // /dev/shm is shared by the whole machine, so the process id keeps concurrent runs apart.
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
  // The link must arrive as a link, not as a copy of the file it names.
  EXPECT_TRUE(fs::is_symlink(there + "/tree/link"));
  // A taken name refuses the copy without touching what is there.
  fs::create_directory(here.path() + "/tree");
  EXPECT_EQ(FileTree::move(from->fd(), "tree", to->fd(), "tree"), EEXIST);
  EXPECT_TRUE(fs::exists(here.path() + "/tree"));
  fs::remove_all(there);
}

// Where the walk cannot look it passes by, as the platform's enumerator
// does, or stops there when told to and says why: at a folder replaced after
// the visitor saw it, and at one its user may not open or list.
TEST(FileTree, AWalkPassesByOrStopsWhereItCannotLook) {
  testing::TempDir dir;
  const std::string real = fs::canonical(dir.path()).string();
  fs::create_directories(real + "/tree/swapped/inner");
  fs::create_directories(real + "/tree/kept");
  auto tree = FolderHandle::open(real + "/tree");
  ASSERT_TRUE(tree);
  int swaps = 0;
  std::vector<std::string> seen;
  const auto swapping = [&](int, const std::string& name, const std::string& path, const struct stat&) {
    seen.push_back(path);
    if (name == "swapped") {
      // The counter gives each of the two walks its own name to move the folder to, outside the
      // tree being walked. The new folder has an inner too, so descending into either one would
      // show up in seen.
      fs::rename(real + "/tree/swapped", real + "/swapped-" + std::to_string(++swaps));
      fs::create_directories(real + "/tree/swapped/inner");
    }
    return FileTree::Visit::descend;
  };
  EXPECT_EQ(FileTree::walk(tree->fd(), "", swapping), 0);
  EXPECT_EQ(std::ranges::count(seen, "/kept"), 1);
  EXPECT_EQ(std::ranges::count(seen, "/swapped/inner"), 0);
  // The first walk left a fresh folder named swapped, so this one meets the same replacement.
  EXPECT_EQ(FileTree::walk(tree->fd(), "", swapping, FileTree::Unseen::stop), FileTree::kMoved);

  // Root opens any folder: the walks run as an ordinary user.
  uid_t user = ::geteuid();
  if (user == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "running as root with no ordinary user \"nobody\" to walk as";
    user = nobody->pw_uid;
  }
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) ::lchown(entry.path().c_str(), user, user);
  ::lchown(dir.path().c_str(), user, user);
  // For the owner, 0311 allows entering but not listing, 0000 neither, and 0600 listing but not
  // entering.
  for (const fs::perms mode : {fs::perms(0311), fs::perms(0000), fs::perms(0600)}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(mode)));
    fs::permissions(real + "/tree/kept", mode);
    testing::ForkedChild walker([&](testing::ForkedChild&) {
      // Groups go before the user id, since after setuid the process may no longer change them.
      if (::geteuid() != user && (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)) {
        return 2;
      }
      const auto descending = [](int, const std::string&, const std::string&, const struct stat&) {
        return FileTree::Visit::descend;
      };
      auto own = FolderHandle::open(real + "/tree");
      if (!own || FileTree::walk(own->fd(), "", descending) != 0) return 3;
      return FileTree::walk(own->fd(), "", descending, FileTree::Unseen::stop) == EACCES ? 0 : 4;
    });
    EXPECT_EQ(walker.join(), 0) << "2: no ordinary user, 3: not passed by, 4: not stopped for want of permission";
  }
}

}  // namespace
}  // namespace nurlo
