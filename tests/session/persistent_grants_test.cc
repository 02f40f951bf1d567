/*
 * Checks the file that holds granted tokens: a sorted JSON array of strings, private to its owner.
 * The tests write it directly or through add, then look at its bytes, its mode and the answers of
 * contains. Two of them bring in other writers, one changing the file after it was loaded and one
 * adding from several processes at once.
 */
#include "session/persistent_grants.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/file_io.h"
#include "testing/temp_dir.h"

namespace nurlo {
namespace {

mode_t permissions(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // Drops the file type bits that st_mode also carries, so a folder compares as plain 0700.
  return info.st_mode & 0777;
}

TEST(PersistentGrants, AddWritesPrivateCompactSortedArray) {
  testing::TempDir home;
  const std::string folder = home.file(".nurlo");
  const std::string path = folder + "/grants.json";
  PersistentGrants grants(path);
  for (const char* token : {"é:write", "b", "a/x"}) grants.add(token);

  // The tokens were added in the reverse of this order; é, whose UTF-8 bytes lie above ASCII,
  // sorts last, and the slash is escaped.
  EXPECT_EQ(FileIO::read(path), R"(["a\/x","b","é:write"])");
  EXPECT_EQ(permissions(folder), 0700u);
  EXPECT_EQ(permissions(path), 0600u);

  // A second object on the path knows only what reached the file.
  PersistentGrants later(path);
  EXPECT_TRUE(later.contains("a/x"));
  EXPECT_TRUE(later.contains("é:write"));
  EXPECT_FALSE(later.contains("c"));
}

TEST(PersistentGrants, OnlyAnArrayOfStringsGivesGrants) {
  struct Case {
    // nullopt leaves the file missing, while "" creates an empty one.
    std::optional<std::string> content;
    bool granted;
  };
  // One element that is no string voids the whole array: ["x",1] does not grant x.
  const Case cases[] = {
      {R"(["x"])", true},
      {R"(["a\/b","x"])", true},
      {R"(["x",1])", false},
      {R"({"x":true})", false},
      {R"("x")", false},
      {"[\"x\"", false},
      {"", false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    testing::TempDir home;
    const std::string path = home.file("grants.json");
    if (c.content) {
      ASSERT_TRUE(FileIO::writeAtomically(path, *c.content));
    }
    PersistentGrants grants(path);
    EXPECT_EQ(grants.contains("x"), c.granted) << c.content.value_or("(missing)");
  }
  testing::TempDir home;
  ASSERT_TRUE(FileIO::writeAtomically(home.file("grants.json"), R"(["a\/b"])"));
  EXPECT_TRUE(PersistentGrants(home.file("grants.json")).contains("a/b"));
}

TEST(PersistentGrants, AddKeepsWhatAnotherProcessWroteSinceLoading) {
  testing::TempDir home;
  const std::string path = home.file("grants.json");
  ASSERT_TRUE(FileIO::writeAtomically(path, R"(["one"])"));
  PersistentGrants grants(path);
  ASSERT_TRUE(grants.contains("one"));

  ASSERT_TRUE(FileIO::writeAtomically(path, R"(["one","two"])"));  // another process
  // grants has loaded only "one", so add must take in the file's present content, or "two" would
  // be lost.
  grants.add("three");
  EXPECT_EQ(FileIO::read(path), R"(["one","three","two"])");
}

TEST(PersistentGrants, AddReplacesABrokenFile) {
  testing::TempDir home;
  const std::string path = home.file("grants.json");
  ASSERT_TRUE(FileIO::writeAtomically(path, "{broken"));
  PersistentGrants grants(path);
  EXPECT_FALSE(grants.contains("x"));
  grants.add("x");
  EXPECT_EQ(FileIO::read(path), R"(["x"])");
}

TEST(PersistentGrants, ConcurrentWritersInSeveralProcessesKeepEveryGrant) {
  testing::TempDir home;
  const std::string path = home.file(".nurlo/grants.json");
  constexpr int kWriters = 6;
  constexpr int kTokensEach = 20;

  // The children wait on the pipe until all of them exist, then add at once.
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so the destructors of objects copied from the parent, home
    // among them, do not run in it.
    if (child == 0) {
      ::close(gate[1]);
      char byte;
      // Nobody writes a byte: read returns 0 once every write end is closed, the parent's being
      // the last. A child that kept its own copy would wait on itself.
      while (::read(gate[0], &byte, 1) > 0) {
      }
      PersistentGrants grants(path);
      for (int i = 0; i < kTokensEach; ++i) grants.add("writer" + std::to_string(writer) + ":" + std::to_string(i));
      ::_exit(0);
    }
    children.push_back(child);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  auto tokens = PersistentGrants::readFile(path);
  // Six writers with 20 distinct tokens each make 120; an add that overwrote another's would leave
  // fewer.
  EXPECT_EQ(tokens.size(), size_t{kWriters * kTokensEach});
  for (int writer = 0; writer < kWriters; ++writer) {
    for (int i = 0; i < kTokensEach; ++i) {
      EXPECT_TRUE(tokens.contains("writer" + std::to_string(writer) + ":" + std::to_string(i)));
    }
  }
}

}  // namespace
}  // namespace nurlo
