/*
 * Runs DiskCleanup over a temporary home folder: parsing the categories, judging which folders may
 * be cleared, scanning their sizes, rendering the plan and applying it. A plan carries the rows of
 * a scan with their estimated bytes, and apply checks each path again because the disk may have
 * changed in between. Tests of render and apply take rows from the catalogue by position and fill
 * in the bytes themselves, so they depend on the catalogue's order. Docker is played by a script
 * that the simulated desktop maps to the path of the real tool.
 */
#include "capabilities/disk_cleanup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/server_config.h"
#include "platform/platform.h"
#include "platform/simulated/simulated_desktop.h"
#include "security/path_canonicalization.h"
#include "testing/default_config_home_test.h"
#include "testing/fake_docker.h"
#include "testing/manual_clock.h"
#include "testing/temp_dir.h"

namespace nurlo {
namespace {

namespace fs = std::filesystem;
using Kind = CleanupCategory::Kind;

// Each reading of the time moves it on, as a slow disk would.
class SteppingClock final : public Clock {
 public:
  explicit SteppingClock(Duration step) : step_(step) {}
  // Returns the time after the step, so even the first reading is one step past the start.
  TimePoint now() override { return now_ += step_; }
  bool sleepFor(Duration duration, std::stop_token) override {
    now_ += duration;
    return true;
  }

 private:
  Duration step_;
  TimePoint now_{};
};

class DiskCleanupTest : public testing::DefaultConfigHomeTest {
 protected:
  // Creates the missing parent folders and writes a file of exactly this many bytes. The stream is
  // a temporary, so the file is closed when the statement ends.
  void fill(const std::string& relative, size_t bytes) const {
    fs::create_directories(fs::path(at(relative)).parent_path());
    std::ofstream(at(relative), std::ios::binary) << std::string(bytes, 'x');
  }
  std::string readFile(const std::string& path) const {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  testing::ManualClock clock;
  std::shared_ptr<SimulatedDesktop> desktop = SimulatedDesktop::makeDefault();
  // Declared after desktop, so it is taken down before the desktop it refers to is released.
  ScopedPlatform scoped{desktop};
};

TEST(DiskCleanupCategories, ParseTheArgument) {
  const std::set<std::string> all = {"homebrew", "xcode", "simulator", "npm", "pip",
                                     "yarn",     "swiftpm", "trash",   "docker"};
  struct Case {
    std::optional<std::string> text;
    std::set<std::string> ids;
  };
  // No text, an empty one and one of blanks all mean every category. Otherwise names are trimmed
  // and lower-cased, and unknown ones are dropped. "foo" alone therefore gives an empty set and
  // does not fall back to everything.
  const Case cases[] = {
      {std::nullopt, all},
      {"", all},
      {"  \n ", all},
      {" TRASH , docker ", {"trash", "docker"}},
      {"xcode,,npm,", {"xcode", "npm"}},
      {"foo", {}},
      {"foo, ,Pip", {"pip"}},
  };
  for (const auto& c : cases) EXPECT_EQ(DiskCleanup::parseCategories(c.text), c.ids) << c.text.value_or("(none)");
}

TEST_F(DiskCleanupTest, OnlyKnownCacheRootsUnderTheHomeFolderAreSafe) {
  fs::create_directories(at("Library/Caches/Homebrew/downloads"));
  fs::create_directories(at("Library/Developer/Xcode"));
  testing::TempDir outside;
  // Stands at the path of a known cache but leads to a folder outside the home, so judging the
  // path by its text alone would accept it.
  fs::create_directory_symlink(outside.path(), at("Library/Developer/Xcode/DerivedData"));
  fs::create_directories(at("Library/Caches"));
  fs::create_directory_symlink(at("Documents"), at("Library/Caches/Yarn"));
  fs::create_directories(at("Documents"));
  struct Case {
    std::string path;
    bool safe;
  };
  // A root and the folders below it are accepted, and "~" stands for the home folder. A parent
  // such as Library/Caches is not, and HomebrewX shows that whole path components are compared,
  // not just the leading characters.
  const Case cases[] = {
      {at("Library/Caches/Homebrew"), true},
      {at("Library/Caches/Homebrew/downloads"), true},
      {"~/.npm/_cacache", true},
      {at(".Trash"), true},
      {at(".cache/pip/wheels"), true},
      {at("Library/Caches"), false},
      {at("Library/Caches/HomebrewX"), false},
      {at("Library/Developer/Xcode/DerivedData"), false},  // a link out of the home folder
      {at("Library/Caches/Yarn"), false},                  // a link to a folder that is no cache
      {at("Documents"), false},
      {home, false},
      {"/", false},
      {"/Library", false},
      {"/tmp", false},
  };
  for (const auto& c : cases) EXPECT_EQ(DiskCleanup::isSafeCleanupRoot(c.path), c.safe) << c.path;

  ServerConfig config;
  // A protected path is refused even when it lies below a known cache root.
  config.policy.protectedPaths.push_back(at("Library/Caches/Homebrew/downloads"));
  setActiveConfig(config);
  EXPECT_FALSE(DiskCleanup::isSafeCleanupRoot(at("Library/Caches/Homebrew/downloads")));
  EXPECT_TRUE(DiskCleanup::isSafeCleanupRoot(at("Library/Caches/Homebrew")));
}

TEST_F(DiskCleanupTest, ScanMeasuresAllocatedBytesOfRealFilesOnly) {
  // The one file here that may count towards the xcode row. The 900,000 byte package and the
  // 2,000,000 byte file behind the link would both break the upper bound checked below.
  fill("Library/Developer/Xcode/DerivedData/App/Build/product.o", 50'000);
  fill("Library/Developer/Xcode/DerivedData/Tool.app/Contents/binary", 900'000);  // a package: skipped
  testing::TempDir outside;
  std::ofstream(outside.file("big")) << std::string(2'000'000, 'y');
  fs::create_directory_symlink(outside.path(), at("Library/Developer/Xcode/DerivedData/linked"));
  fs::create_directories(at(".npm/_cacache"));
  std::ofstream(at(".npm/_cacache/empty"));  // occupies no blocks
  // Neither the empty file nor the link adds any bytes, so npm measures zero and gets no row.
  fs::create_symlink(outside.file("big"), at(".npm/_cacache/link"));
  // pip has two possible folders and both are filled. The plan still holds one pip row, under the
  // first of them.
  fill("Library/Caches/pip/a.whl", 10'000);
  fill(".cache/pip/b.whl", 10'000);

  CleanupPlan plan = DiskCleanup::scan(DiskCleanup::parseCategories(std::nullopt), clock);
  ASSERT_EQ(plan.categories.size(), 2u) << DiskCleanup::render(plan, "h");
  const CleanupCategory& xcode = plan.categories[0];
  EXPECT_EQ(xcode.id, "xcode");
  EXPECT_EQ(xcode.path, at("Library/Developer/Xcode/DerivedData"));
  // The size is the space allocated on disk, which is rounded up to whole blocks, so the test sets
  // a range instead of an exact number.
  EXPECT_GE(xcode.bytes, 50'000);
  EXPECT_LT(xcode.bytes, 200'000);
  EXPECT_EQ(plan.categories[1].id, "pip");
  EXPECT_EQ(plan.categories[1].path, at("Library/Caches/pip"));
  EXPECT_GT(plan.freeBytes, 0);
}

TEST_F(DiskCleanupTest, ALinkedCacheRootGivesNoRow) {
  testing::TempDir outside;
  std::ofstream(outside.file("f")) << std::string(100'000, 'z');
  fs::create_directories(at("Library/Developer/Xcode"));
  fs::create_directory_symlink(outside.path(), at("Library/Developer/Xcode/DerivedData"));
  // The linked folder holds 100,000 bytes, so a row would appear if the scan followed the link.
  EXPECT_TRUE(DiskCleanup::scan({"xcode"}, clock).categories.empty());
}

TEST_F(DiskCleanupTest, OneDeadlineServesTheWholeScan) {
  for (int index = 0; index < 3; ++index) fill("Library/Caches/Homebrew/f" + std::to_string(index), 5'000);
  for (int index = 0; index < 30; ++index) fill("Library/Developer/Xcode/DerivedData/f" + std::to_string(index), 5'000);
  for (int index = 0; index < 3; ++index) fill(".npm/_cacache/f" + std::to_string(index), 5'000);
  // Each look at the clock costs a second, so the scan runs out of time after a limited number of
  // readings, however fast the disk is.
  SteppingClock slow(std::chrono::seconds(1));
  CleanupPlan plan = DiskCleanup::scan({"homebrew", "xcode", "npm"}, slow);
  // npm has files too, but the time is used up before its turn, so it gets no row.
  ASSERT_EQ(plan.categories.size(), 2u);
  EXPECT_EQ(plan.categories[0].id, "homebrew");
  EXPECT_EQ(plan.categories[1].id, "xcode");
  // Files of the same size take the same space, so 30 of them measured in full would come to
  // exactly ten times the three in homebrew. Anything less means the scan stopped part of the way
  // through.
  EXPECT_LT(plan.categories[1].bytes, plan.categories[0].bytes * 10);  // cut short by the deadline
}

TEST_F(DiskCleanupTest, RendersAnEmptyPlanAndAPlanWithRows) {
  CleanupPlan empty{{}, 64'200'000'000, {}};
  EXPECT_EQ(DiskCleanup::render(empty, "Heading"),
            "Heading\n\nDisk free now: 64.2 GB\nNothing obvious to reclaim in the safe cache locations.");
  auto rows = DiskCleanup::catalogue();
  // Positions in the catalogue: 1 is Xcode, 7 the Trash and 8 Docker.
  CleanupCategory xcode = rows[1], trash = rows[7], docker = rows[8];
  xcode.bytes = 8'100'000'000;
  trash.bytes = 1'100'000'000;
  docker.bytes = 2'300'000'000;
  // The three rows add up to 8.1 + 1.1 + 2.3 = 11.5 GB. Sizes are decimal, so 64,200,000,000 bytes
  // read as 64.2 GB.
  CleanupPlan plan{{xcode, trash, docker}, 64'200'000'000, {}};
  EXPECT_EQ(DiskCleanup::render(plan, "Heading"),
            "Heading\n\nDisk free now: 64.2 GB\nWould reclaim about 11.5 GB:\n\n"
            "• Xcode DerivedData  8.1 GB  (rebuilds itself)\n  " + at("Library/Developer/Xcode/DerivedData") +
                "\n  Build products. The next build recreates them.\n"
                "• Empty Trash  1.1 GB  (cannot undo)\n  " + scopedHome.path() + "/.Trash" +
                "\n  Permanent. Items in Trash cannot be restored after this.\n"
                "• Docker unused data  2.3 GB  (rebuilds itself)\n  /var/run/docker.sock\n"
                "  docker system prune -f. Unused images, containers and networks. Volumes are kept.\n\n"
                "Not touched: Documents, Desktop, photos, Mail, messages, passwords, ~/.nurlo, Docker volumes.");
}

TEST_F(DiskCleanupTest, TheEnginesEstimateLeavesVolumesOut) {
  testing::TempDir tools;
  testing::writeFakeDocker(tools.path());
  EXPECT_FALSE(DiskCleanup::dockerReclaimable(clock));  // no engine mapped
  desktop->setCommandLineTool("/Applications/Docker.app/Contents/Resources/bin/docker", tools.path() + "/docker");
  auto row = DiskCleanup::dockerReclaimable(clock);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->bytes, 2'300'000'000);
  EXPECT_EQ(row->path, "/var/run/docker.sock");
  // The log holds one command, which also shows that the attempt before the tool was mapped never
  // reached the script.
  EXPECT_EQ(readFile(tools.file("args.log")), "system df --format {{.Type}}\t{{.Reclaimable}}\n");

  // Overwriting the script keeps its file mode, so it can still be run. It prints a row that could
  // be read but ends with status 1, and the output of a failed command must not be used.
  std::ofstream(tools.file("docker")) << "#!/bin/sh\necho 'Images\t9GB'\nexit 1\n";
  EXPECT_FALSE(DiskCleanup::dockerReclaimable(clock));
}

TEST_F(DiskCleanupTest, ApplyRechecksRootsAndRemovesLinksAsLinks) {
  fill("Library/Caches/Homebrew/bottle.tar.gz", 4'000);
  fs::create_directories(at("Library/Caches"));
  fs::create_directories(at("Library/Caches/org.swift.swiftpm-real"));
  fill("Library/Caches/Homebrew/keep-me-not", 1);
  fill("Documents/letter.txt", 10);
  fill(".Trash/old.txt", 5'000);
  // A link inside the Trash to a folder that must survive: emptying the Trash has to delete the
  // link and not what it points to.
  fs::create_directory_symlink(at("Documents"), at(".Trash/docs-link"));
  auto rows = DiskCleanup::catalogue();
  CleanupCategory homebrew = rows[0], swiftpm = rows[6], trash = rows[7];
  homebrew.bytes = 4'000;
  swiftpm.bytes = 1'000;  // gone since the scan
  trash.bytes = 5'000;
  // A row whose path is no cache root, as if the plan had been altered after the scan. apply must
  // refuse it and still carry out the rows around it.
  CleanupCategory stray = homebrew;
  stray.title = "Stray";
  stray.path = at("Documents");
  CleanupPlan plan{{homebrew, swiftpm, stray, trash}, 0, {}};

  std::string report = DiskCleanup::apply(plan, clock);
  // The swiftpm folder no longer exists, yet its row is reported as cleared with the planned size.
  // The comparison stops at the Trash row's opening bracket, so its size is left open.
  EXPECT_TRUE(report.starts_with("Applying the confirmed plan.\n\nCleared Homebrew cache (4 KB).\n"
                                 "Cleared Swift package cache (1 KB).\nEmptied Trash ("))
      << report;
  EXPECT_NE(report.find("\n\nEstimated from the plan: "), std::string::npos) << report;
  EXPECT_TRUE(report.ends_with("\n\nSome items could not be cleared:\n• Stray: refused, path is not a known cache root."))
      << report;
  // The cache folder goes as a whole, while the Trash folder itself stays and is just emptied.
  EXPECT_FALSE(fs::exists(at("Library/Caches/Homebrew")));
  EXPECT_TRUE(fs::exists(at(".Trash")));
  EXPECT_TRUE(fs::is_empty(at(".Trash")));
  // Still there although two rows led to it, the stray one by its path and the Trash through its
  // link.
  EXPECT_TRUE(fs::exists(at("Documents/letter.txt")));
}

TEST_F(DiskCleanupTest, ARootThatIsALinkIsRemovedAsTheLink) {
  fill("Library/Caches/Homebrew/real/bottle", 4'000);
  // The link's target lies below a known cache root, so the path is accepted. The link alone may
  // then be removed, and the bottle behind it must stay.
  fs::create_directory_symlink(at("Library/Caches/Homebrew/real"), at("Library/Caches/Yarn"));
  auto rows = DiskCleanup::catalogue();
  CleanupCategory yarn = rows[5];
  yarn.bytes = 4'000;
  std::string report = DiskCleanup::apply({{yarn}, 0, {}}, clock);
  EXPECT_NE(report.find("Cleared Yarn cache (4 KB)."), std::string::npos) << report;
  // symlink_status looks at the link itself. A plain exists would follow it, and would also report
  // a link with a lost target as gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(at("Library/Caches/Yarn"))));
  EXPECT_TRUE(fs::exists(at("Library/Caches/Homebrew/real/bottle")));
}

TEST_F(DiskCleanupTest, APruneCountsOnlyWhenItSucceeds) {
  testing::TempDir tools;
  testing::writeFakeDocker(tools.path());
  desktop->setCommandLineTool("/opt/homebrew/bin/docker", tools.path() + "/docker");
  CleanupCategory docker = DiskCleanup::catalogue()[8];
  docker.bytes = 2'300'000'000;
  std::string done = DiskCleanup::apply({{docker}, 0, {}}, clock);
  // The engine's own closing line is passed on in the report, and the planned 2.3 GB count towards
  // the estimate.
  EXPECT_NE(done.find("\nDocker unused data: Total reclaimed space: 2.3GB\n\nEstimated from the plan: 2.3 GB.\n"),
            std::string::npos)
      << done;
  // The presence of this empty file makes the fake docker fail from now on.
  std::ofstream(tools.file("fail"));
  std::string failed = DiskCleanup::apply({{docker}, 0, {}}, clock);
  // A prune that failed adds nothing to the estimate, and its status and error text move to the
  // list of items that could not be cleared.
  EXPECT_NE(failed.find("\nEstimated from the plan: Zero KB.\n"), std::string::npos) << failed;
  EXPECT_TRUE(failed.ends_with("\n\nSome items could not be cleared:\n"
                               "• Docker prune failed (status 1): Cannot connect to the Docker daemon. Is it running?"))
      << failed;
  // Points at a program that does not exist. A tool that could not be started gets a different
  // message from one that ran and failed.
  desktop->setCommandLineTool("/opt/homebrew/bin/docker", tools.path() + "/missing");
  EXPECT_TRUE(DiskCleanup::apply({{docker}, 0, {}}, clock)
                  .ends_with("• Docker prune did not run. Is Docker Desktop running?"));
}

}  // namespace
}  // namespace nurlo
