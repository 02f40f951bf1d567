#include "security/hidden_place_crossing.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "security/path_canonicalization.h"
#include "testing/scoped_home.h"
#include "testing/temp_dir.h"

namespace nurlo {
namespace {

namespace fs = std::filesystem;
using Way = HiddenCrossing;

// Each entry is judged by both its ends: hidden where it is and open where it
// lands is carried out, the other way brought in. A folder the configuration
// opens, at either end or inside what is carried, counts as open.
TEST(HiddenPlaceCrossing, AnEntryCrossesWhereItsTwoEndsDiffer) {
  testing::ScopedHome scopedHome;
  testing::TempDir elsewhere;
  const std::string home = PathCanonicalization::canonicalPath(scopedHome.path());
  const std::string out = PathCanonicalization::canonicalPath(elsewhere.path());
  const std::vector<std::string> roots = {home, home + "/.myproject", home + "/stuff/.open", out};
  const struct {
    std::string from;
    std::string to;
    std::string relative;
    Way way;
  } cases[] = {
      {home + "/proj", out + "/p", ".env", Way::out},
      {home + "/proj", out + "/p", ".git/hooks/pre-commit", Way::out},
      {home + "/proj", out + "/p", "src/a.c", Way::none},
      {home + "/proj", out + "/p", "", Way::none},
      {out + "/stage", home + "/proj2", ".git/hooks/pre-commit", Way::in},
      {out + "/stage", home + "/proj2", "readme", Way::none},
      {home + "/proj", home + "/proj3", ".env", Way::none},
      {home + "/.myproject/a", out + "/p", "notes", Way::none},
      {home + "/.myproject/a", out + "/p", ".env", Way::out},
      {home + "/.myproject/a", home + "/b", ".env", Way::none},
      {home + "/proj", home + "/.myproject/p", ".env", Way::none},
      {out + "/stage", home + "/.myproject/p", ".x", Way::in},
      {out + "/stage", home + "/.myproject/p", "x", Way::none},
      {home + "/x", home + "/.config/y", "", Way::in},
      {home + "/.config/y", out + "/z", "", Way::out},
      {home + "/.config/y", home + "/.cache/z", "a", Way::none},
      {home + "/stuff", out + "/z", ".open/a", Way::none},
      {home + "/stuff", out + "/z", ".open/.b", Way::out},
      {out + "/a", out + "/b", ".env", Way::none},
  };
  for (const auto& c : cases) {
    HiddenPlaceCrossing crossing(c.from, c.to, roots, false);
    EXPECT_EQ(crossing.of(c.relative), c.way) << c.from << " → " << c.to << " : " << c.relative;
  }
  // Inside the home folder, and outside it, nothing needs a look.
  EXPECT_FALSE(HiddenPlaceCrossing(home + "/proj", home + "/proj3", roots, false).possible());
  EXPECT_FALSE(HiddenPlaceCrossing(out + "/a", out + "/b", roots, false).possible());

  // The walk finds the first entry that crosses.
  fs::create_directories(home + "/tree/a/b/.env");
  std::ofstream(home + "/tree/a/plain") << "x";
  HiddenPlaceCrossing crossing(home + "/tree", out + "/t", roots, false);
  const HiddenPlaceCrossing::Found found = crossing.firstIn(AT_FDCWD, home + "/tree");
  EXPECT_EQ(found.way, Way::out);
  EXPECT_EQ(found.relative, "a/b/.env");
  EXPECT_EQ(found.stopped, 0);
  EXPECT_EQ(crossing.from(found.relative), home + "/tree/a/b/.env");
}

// Where the walk stops before the end, what it did not see is taken to cross
// the way the item does; where nothing can cross, nothing is looked at.
TEST(HiddenPlaceCrossing, AWalkThatStopsEarlyTakesWhatItDidNotSeeToCross) {
  testing::ScopedHome scopedHome;
  testing::TempDir elsewhere;
  const std::string home = PathCanonicalization::canonicalPath(scopedHome.path());
  const std::string out = PathCanonicalization::canonicalPath(elsewhere.path());
  const std::vector<std::string> roots = {home, out};
  std::string deep = "/d";
  for (int level = 1; level < 132; ++level) deep += "/d";
  fs::create_directories(home + "/deep" + deep);
  fs::create_directories(out + "/deep" + deep);
  const struct {
    std::string from;
    std::string to;
    Way way;
  } cases[] = {
      {home + "/deep", out + "/p", Way::out},
      {out + "/deep", home + "/p", Way::in},
      {home + "/deep", home + "/p", Way::none},
  };
  for (const auto& c : cases) {
    const HiddenPlaceCrossing::Found found = HiddenPlaceCrossing(c.from, c.to, roots, false).firstIn(AT_FDCWD, c.from);
    EXPECT_EQ(found.way, c.way) << c.from << " → " << c.to;
    EXPECT_EQ(found.stopped != 0, c.way != Way::none) << c.from << " → " << c.to;
  }
}

}  // namespace
}  // namespace nurlo
