/*
 * Checks the parsing of docker's size texts against tables, then runs shell scripts in docker's
 * place to check how a child process is found, read and stopped. The process tests share a fixture
 * that maps one tool path to a file in a temporary folder, so a test decides what docker is by
 * writing that file before it calls run. Time is counted on a manual clock passed to run.
 */
#include "capabilities/docker_engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>

#include "platform/platform.h"
#include "platform/simulated/simulated_desktop.h"
#include "testing/fake_docker.h"
#include "testing/manual_clock.h"
#include "testing/temp_dir.h"

namespace nurlo {
namespace {

TEST(DockerEngine, ParsesTheEnginesSizeColumn) {
  // Units are decimal and their case does not matter: 512kB is 512,000 bytes. Text that does not
  // start with a number, or a number too large for int64_t, gives 0.
  const std::pair<const char*, int64_t> cases[] = {
      {"2.3GB (45%)", 2'300'000'000}, {"512kB", 512'000},         {"1.5gb", 1'500'000'000},
      {"1.5GB (100%)", 1'500'000'000}, {"0B", 0},                 {"N/A", 0},
      {"12MB", 12'000'000},           {"3TB", 3'000'000'000'000}, {"x1GB", 0},
      {"", 0},                        {"1e30EB", 0},              {"infGB", 0},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(DockerEngine::parseSize(text), bytes) << text;
}

// The local volumes are left out (a prune keeps them); a total beyond what a
// size can be is no size at all, as a single such size is.
TEST(DockerEngine, SumsWhatAPruneWouldFree) {
  // The first row is 2,300,000,000 + 512,000, without the volumes' 1GB. In the fourth, 9.2EB fits
  // in int64_t but twice that does not, so the sum becomes 0 instead of wrapping.
  const std::pair<const char*, int64_t> cases[] = {
      {"Images\t2.3GB (45%)\nContainers\t0B\nLocal Volumes\t1GB\nBuild Cache\t512kB\n", 2'300'512'000},
      {"Images 2GB\n\t\t\nImages\t\t1kB", 1'000},
      {"", 0},
      {"Images\t9.2EB\nBuild Cache\t9.2EB\n", 0},
      {"Images\t-9.2EB\nBuild Cache\t-9.2EB\n", 0},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(DockerEngine::reclaimableBytes(text), bytes) << text;
}

class DockerEngineRun : public ::testing::Test {
 protected:
  void SetUp() override { desktop->setCommandLineTool("/usr/local/bin/docker", folder.path() + "/docker"); }

  void script(const std::string& body) {
    std::string path = folder.path() + "/docker";
    // The temporary stream closes at the end of this statement, so the script is complete and no
    // longer open for writing when it is run.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
  }

  testing::TempDir folder;
  std::shared_ptr<SimulatedDesktop> desktop = SimulatedDesktop::makeDefault();
  // Declared after desktop, which it is built from, and so destroyed before it.
  ScopedPlatform scoped{desktop};
  testing::ManualClock clock;
};

TEST_F(DockerEngineRun, FindsOnlyAnExecutableAtAMappedPlace) {
  EXPECT_FALSE(DockerEngine::binary());  // mapped, but nothing there yet
  script("exit 0");
  EXPECT_EQ(DockerEngine::binary(), folder.path() + "/docker");
  ::chmod((folder.path() + "/docker").c_str(), 0644);
  EXPECT_FALSE(DockerEngine::binary());
  EXPECT_FALSE(DockerEngine::run({"version"}, clock));
}

TEST_F(DockerEngineRun, ReadsBothStreamsAndTheStatus) {
  testing::writeFakeDocker(folder.path());
  auto df = DockerEngine::run({"system", "df"}, clock);
  ASSERT_TRUE(df);
  EXPECT_EQ(df->status, 0);
  EXPECT_EQ(df->output, testing::kFakeDockerDf);
  // The fake script answers differently once a file named fail stands beside it.
  std::ofstream(folder.path() + "/fail") << "";
  auto prune = DockerEngine::run({"system", "prune", "-f"}, clock);
  ASSERT_TRUE(prune);
  EXPECT_EQ(prune->status, 1);
  EXPECT_EQ(prune->firstErrorLine, "Cannot connect to the Docker daemon. Is it running?");
  EXPECT_EQ(prune->output, "ok");
}

TEST_F(DockerEngineRun, ATalkativeErrorStreamDoesNotStallTheRun) {
  // Three million bytes are far more than a pipe holds: if stderr were not drained while stdout is
  // read, the script would block before its echo.
  script("head -c 3000000 /dev/zero | tr '\\0' x >&2; echo done");
  auto run = DockerEngine::run({}, clock);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->output, "done");
  EXPECT_LT(clock.elapsed(), std::chrono::seconds(20));
}

TEST_F(DockerEngineRun, StopsATooLongRunAtTwentySecondsOnTheClock) {
  // With exec the sleep replaces the shell, so stopping the started process leaves no child
  // holding the pipes.
  script("exec sleep 600");
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(DockerEngine::run({}, clock));
  EXPECT_GE(clock.elapsed(), std::chrono::seconds(20));
  // Real time stays below the limit because the twenty seconds pass on the manual clock.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
}

}  // namespace
}  // namespace nurlo
