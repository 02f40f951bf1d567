// The developer scripts as a developer runs them, from a copy of the scripts
// with the set-up, the build and the programs they start stubbed: how many
// processors test.sh and fuzz.sh take, where run.sh takes paths from, how
// two of it share a checkout, and how setup.sh asks what is installed.
#include <sched.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include "testing/http_test_client.h"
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

// The processors this process may run on, as nproc counts them: a run
// pinned to some cores (taskset) counts those alone.
std::string processorsToRunOn() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return "1";
  return std::to_string(std::max(1, CPU_COUNT(&allowed)));
}

const std::string kEveryCore = processorsToRunOn();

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

// A copy of run.sh whose set-up and build are stubs, with the built nurlo
// standing in for the release one. `build` is what the stubbed build does.
void makeRunScriptTree(testing::TempDir& tree, const std::string& build = ":") {
  copyScript(tree, "run.sh");
  writeScript(tree.file("scripts/setup.sh"), "exit 0\n");
  writeScript(tree.file("stubs/cmake"), "if [ \"$1\" = --build ]; then\n" + build + "\nfi\nexit 0\n");
  writeScript(tree.file("stubs/dpkg-query"), "echo 'install ok installed'\n");
  fs::create_directories(tree.file("build/release"));
  fs::create_symlink(testing::nurloBinary(), tree.file("build/release/nurlo"));
}

// What the user names by a relative path is found where the user stands,
// not in the checkout run.sh works in.
TEST(RunScript, RelativePathsAreTakenFromWhereItIsRun) {
  testing::TempDir tree;
  makeRunScriptTree(tree);
  testing::TempDir here;
  std::ofstream(here.file("my.json")) << R"({"tools": {"exclude": ["Wait"]}})";
  std::ofstream(here.file("cert.pem")) << "not a certificate\n";
  std::ofstream(here.file("key.pem")) << "not a key\n";
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string said;
  };
  const Case cases[] = {
      {{"--transport", "stdio", "--config", "my.json"}, {}, "nurlo: Excluding Wait (from my.json)."},
      {{"--transport", "stdio"}, {{"QORVEL_CONFIG", "my.json"}}, "nurlo: Excluding Wait (from " + here.file("my.json")},
      // Found, so what is wrong with them is what they hold.
      {{"--port", std::to_string(testing::freeLocalPort()), "--ssl-certfile", "cert.pem", "--ssl-keyfile", "key.pem"},
       {},
       "Give a readable PEM certificate chain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    auto env = c.env;
    env["PATH"] = pathWithStubs(tree);
    testing::NurloProcess run(
        {.args = c.args, .env = env, .workingDirectory = here.path(), .binary = tree.file("scripts/run.sh")});
    run.closeStdin();
    run.wait(std::chrono::seconds(60));
    EXPECT_NE(run.stderrText().find(c.said), std::string::npos) << run.stderrText();
  }
}

// Two run.sh started together in one checkout set up and build one after
// the other, and both serve. The stubbed build fails as a real one does
// when another writes the same files meanwhile.
TEST(RunScript, TwoRunsAtOnceBothServe) {
  testing::TempDir tree;
  makeRunScriptTree(tree, "mkdir '" + tree.file("building") + "' 2>/dev/null || { echo 'Bus error' >&2; exit 135; }\n" +
                              "sleep 2\nrmdir '" + tree.file("building") + "'");
  const std::map<std::string, std::string> env = {{"PATH", pathWithStubs(tree)}};
  std::vector<std::unique_ptr<testing::NurloProcess>> runs;
  for (int i = 0; i < 2; ++i) {
    runs.push_back(std::make_unique<testing::NurloProcess>(testing::NurloProcess::Options{
        .args = {"--transport", "stdio"}, .env = env, .binary = tree.file("scripts/run.sh")}));
  }
  for (auto& run : runs) {
    run->send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", testing::initializeParams()}});
  }
  for (auto& run : runs) {
    const auto answer = run->readMessage(std::chrono::seconds(60));
    ASSERT_TRUE(answer) << run->stderrText();
    EXPECT_EQ((*answer)["result"]["serverInfo"]["name"], "nurlo");
  }
}

// Its help says first how run.sh serves, which is not nurlo's own default,
// then gives nurlo's.
TEST(RunScript, HelpSaysFirstThatItServesHTTP) {
  testing::TempDir tree;
  makeRunScriptTree(tree);
  for (const char* asked : {"--help", "-h"}) {
    auto result =
        runNurlo({.args = {asked}, .env = {{"PATH", pathWithStubs(tree)}}, .binary = tree.file("scripts/run.sh")});
    EXPECT_EQ(result.status.code, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("run.sh serves HTTP on 127.0.0.1:8000/mcp unless --transport is given"))
        << result.out;
    EXPECT_NE(result.out.find("\nnurlo 0.3.0"), std::string::npos) << result.out;
  }
}

// setup.sh asks dpkg about every package in one query, and installs only
// those it does not have.
TEST(SetupScript, AsksAboutEveryPackageInOneQuery) {
  for (const std::string missing : {"", "libfmt-dev"}) {
    SCOPED_TRACE(missing);
    testing::TempDir tree;
    copyScript(tree, "setup.sh");
    // dpkg-query as it answers: each package in the format asked, one it
    // does not have only named on standard error.
    writeScript(
        tree.file("stubs/dpkg-query"),
        "echo asked >>'" + tree.file("queries") +
            "'\nformat='${Status}'; status=0\n"
            "for a in \"$@\"; do\n  case \"$a\" in\n    -W|--show) ;;\n"
            "    -f=*|--showformat=*) format=\"${a#*=}\" ;;\n"
            "    " +
            (missing.empty() ? std::string("no-such-package") : missing) +
            ") echo \"dpkg-query: no packages found matching $a\" >&2; status=1 ;;\n"
            "    *) printf \"$(printf '%s' \"$format\" | sed -e \"s/\\${Package}/$a/g\" -e 's/\\${Status}/install ok "
            "installed/g')\" ;;\n  esac\ndone\nexit $status\n");
    writeScript(tree.file("stubs/apt-get"), "echo \"$*\" >>'" + tree.file("apt-get") + "'\n");
    auto result =
        runNurlo({.args = {"--run"}, .env = {{"PATH", pathWithStubs(tree)}}, .binary = tree.file("scripts/setup.sh")});
    EXPECT_EQ(result.status.code, 0) << result.err;
    EXPECT_EQ(readFile(tree.file("queries")), "asked\n");
    const std::string installed = readFile(tree.file("apt-get"));
    if (missing.empty()) {
      EXPECT_EQ(installed, "");
    } else {
      EXPECT_TRUE(installed.ends_with("--no-install-recommends " + missing + "\n")) << installed;
    }
  }
}

}  // namespace
}  // namespace nurlo
