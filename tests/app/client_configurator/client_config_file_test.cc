/*
 * Checks how a client's configuration file is read, replaced and backed up, each test in its own
 * temporary folder. A replacement is written to a temporary file beside the target and can be
 * called off by a last check before the rename.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/client_configurator/client_config_file.h"
#include "testing/temp_dir.h"

namespace nurlo {
namespace {

std::string contentsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

TEST(ClientConfigFile, AFileChangedBeforeTheRenameIsNotReplaced) {
  testing::TempDir folder;
  const std::string path = folder.file("deep/er/config.json");
  // A missing file is no error: the read succeeds and holds no value, hence the two checks.
  auto missing = ClientConfigFile::read(path);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  // Neither deep nor er exists yet, so replace has to make the parent folders as well.
  ASSERT_EQ(ClientConfigFile::replace(path, "one", 0640), true);
  EXPECT_EQ(ClientConfigFile::replace(path, "two", 0640, [] { return false; }), false);
  EXPECT_EQ(contentsOf(path), "one");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.file("deep/er")), {}), 1)
      << "the temporary file is gone";
  ASSERT_EQ(ClientConfigFile::replace(path, "three", 0640, [] { return true; }), true);
  auto read = ClientConfigFile::read(path);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->bytes, "three");
  EXPECT_EQ((*read)->mode, 0640u);
}

TEST(ClientConfigFile, BackupsNeverReplaceEarlierOnes) {
  testing::TempDir folder;
  const std::string path = folder.file("mcp.json");
  for (const char* bytes : {"a", "b", "c"}) {
    // The same time is passed three times to force a clash of names, which is settled by the
    // suffixes -2 and -3.
    ASSERT_TRUE(ClientConfigFile::backUp(path, {bytes, 0604}, 1700000000));
  }
  EXPECT_EQ(contentsOf(path + ".backup-1700000000"), "a");
  EXPECT_EQ(contentsOf(path + ".backup-1700000000-2"), "b");
  EXPECT_EQ(contentsOf(path + ".backup-1700000000-3"), "c");
  struct stat info{};
  ::stat((path + ".backup-1700000000-3").c_str(), &info);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
}

}  // namespace
}  // namespace nurlo
