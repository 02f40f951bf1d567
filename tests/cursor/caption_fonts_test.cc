// The agent cursor's caption is drawn by the server, so the fonts it draws
// with (DejaVu Sans, and the colour emoji its captions begin with) must come
// with what the run command installs, not only with the full set-up.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "testing/build_paths.h"

namespace nurlo {
namespace {

std::set<std::string> runPackages() {
  std::ifstream in(std::string(testing::testSourceDir()) + "/../scripts/setup.sh");
  std::stringstream text;
  text << in.rdbuf();
  const std::string script = text.str();
  std::smatch list;
  EXPECT_TRUE(std::regex_search(script, list, std::regex(R"(run_packages=\(([^)]*)\))"))) << "no run list";
  std::set<std::string> names;
  std::istringstream words(list[1].str());
  for (std::string word; words >> word;) names.insert(word);
  return names;
}

TEST(CaptionFonts, TheRunCommandInstallsThem) {
  const auto packages = runPackages();
  for (const char* font : {"fonts-dejavu-core", "fonts-noto-color-emoji"}) {
    EXPECT_TRUE(packages.contains(font)) << font;
  }
}

}  // namespace
}  // namespace nurlo
