// scripts/test.sh and scripts/fuzz.sh as a developer runs them, from a copy
// of the scripts with the set-up, the build and the programs they start
// stubbed: how many processors they take.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "testing/nurlo_process.h"

namespace nurlo {
namespace {

namespace fs = std::filesystem;
using testing::runNurlo;

void writeScript(const std::string& path, const std::string& body) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
}

std::string readFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void copyScript(testing::TempDir& tree, const std::string& name) {
  fs::create_directories(tree.file("scripts"));
  fs::copy_file(std::string(testing::testSourceDir()) + "/../scripts/" + name, tree.file("scripts/" + name));
}

std::string pathWithStubs(testing::TempDir& tree) { return tree.file("stubs") + ":" + std::getenv("PATH"); }

const std::string kEveryCore = std::to_string(std::max(1u, std::thread::hardware_concurrency()));

// ctest runs as many tests at once as CMAKE_BUILD_PARALLEL_LEVEL says, and
// on every core when it says nothing.
TEST(TestScript, RunsAsManyTestsAtOnceAsTheBuildLevelSays) {
  const std::pair<std::map<std::string, std::string>, std::string> cases[] = {
      {{{"CMAKE_BUILD_PARALLEL_LEVEL", "2"}}, "-j 2 "},
      {{}, "-j " + kEveryCore + " "},
  };
  for (const auto& [env, jobs] : cases) {
    SCOPED_TRACE(jobs);
    testing::TempDir tree;
    copyScript(tree, "test.sh");
    writeScript(tree.file("scripts/setup.sh"), "exit 0\n");
    writeScript(tree.file("scripts/fuzz.sh"), "exit 0\n");
    writeScript(tree.file("stubs/cmake"), "exit 0\n");
    writeScript(tree.file("stubs/ctest"), "echo \"$*\" >\"" + tree.file("ctest-arguments") + "\"\n");
    auto withPath = env;
    withPath["PATH"] = pathWithStubs(tree);
    auto result = runNurlo({.env = withPath, .binary = tree.file("scripts/test.sh")});
    EXPECT_EQ(result.status.code, 0) << result.err;
    const std::string arguments = readFile(tree.file("ctest-arguments"));
    EXPECT_NE(arguments.find(jobs), std::string::npos) << arguments;
  }
}

// No more fuzz targets run at once than CMAKE_BUILD_PARALLEL_LEVEL says; each
// still runs, and one that fails still fails the run.
TEST(FuzzScript, RunsAsManyTargetsAtOnceAsTheBuildLevelSays) {
  testing::TempDir tree;
  copyScript(tree, "fuzz.sh");
  writeScript(tree.file("stubs/cmake"), "exit 0\n");
  // Each stand-in notes how many targets run beside it, itself included,
  // and stays a second so that targets started together overlap.
  const std::string running = tree.file("running");
  const std::vector<std::string> targets = {"one", "two", "three", "four", "five", "six"};
  for (const std::string& target : targets) {
    writeScript(tree.file("build/fuzz/tests/fuzz/" + target + "_fuzzer"),
                "mkdir -p '" + running + "'\ntouch '" + running + "/" + target + "'\nls '" + running +
                    "' | wc -l >>'" + tree.file("counts") + "'\necho " + target + " >>'" + tree.file("ran") +
                    "'\nsleep 1\nrm '" + running + "/" + target + "'\necho 'Done 1 runs in 1 second(s)'\n" +
                    (target == "four" ? "exit 1\n" : "exit 0\n"));
  }
  std::vector<std::string> args = {"1"};
  args.insert(args.end(), targets.begin(), targets.end());
  auto result = runNurlo({.args = args,
                          .env = {{"CMAKE_BUILD_PARALLEL_LEVEL", "2"}, {"PATH", pathWithStubs(tree)}},
                          .binary = tree.file("scripts/fuzz.sh")});
  EXPECT_EQ(result.status.code, 1) << "the failing target fails the run";
  EXPECT_NE(result.err.find("fuzzing four found a failure"), std::string::npos) << result.err;

  std::istringstream ran(readFile(tree.file("ran")));
  std::vector<std::string> seen{std::istream_iterator<std::string>(ran), {}};
  std::ranges::sort(seen);
  auto expected = targets;
  std::ranges::sort(expected);
  EXPECT_EQ(seen, expected);
  std::istringstream counts(readFile(tree.file("counts")));
  std::vector<int> together{std::istream_iterator<int>(counts), {}};
  ASSERT_FALSE(together.empty());
  EXPECT_LE(std::ranges::max(together), 2) << "targets at once, as each started";
}

}  // namespace
}  // namespace nurlo
