// The presence markers and `nurlo reload` as seen from outside: real worker
// processes, forged markers and the reload subcommand.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <filesystem>
#include <vector>

#include "session/runtime_presence.h"
#include "support/file_io.h"
#include "testing/build_paths.h"
#include "testing/child_process.h"
#include "testing/http_test_client.h"
#include "testing/nurlo_process.h"
#include "testing/temp_dir.h"

namespace nurlo {
namespace {

using testing::ChildProcess;
using testing::NurloProcess;

const std::string kNoClients =
    "No MCP clients are connected. The next time Cursor or another client starts Nurlo, it will use the current "
    "build and settings.\n";

std::string runtimeFolder(const std::string& home) { return home + "/.nurlo/runtime"; }
std::string markerPath(const std::string& home, pid_t pid) {
  return runtimeFolder(home) + "/server-" + std::to_string(pid);
}

mode_t permissions(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string sessionText(NurloProcess& worker) {
  auto response = worker.request("resources/read", {{"uri", "nurlo://session"}});
  return response["result"]["contents"][0]["text"].get<std::string>();
}

testing::RunResult reload(const std::string& home) { return testing::runNurlo({.args = {"reload"}, .home = home}); }

TEST(PresenceBlackBox, WorkerMarkerNamesTheClientAndGoesWhenStdinCloses) {
  NurloProcess worker({});
  const std::string marker = markerPath(worker.home(), worker.pid());
  ASSERT_TRUE(worker.request("ping").contains("result"));
  EXPECT_EQ(FileIO::read(marker), "{\"pid\":" + std::to_string(worker.pid()) + ",\"role\":\"stdio\"}");
  EXPECT_EQ(permissions(worker.home() + "/.nurlo"), 0700u);
  EXPECT_EQ(permissions(runtimeFolder(worker.home())), 0700u);
  EXPECT_EQ(permissions(marker), 0600u);

  ASSERT_TRUE(worker.request("initialize", testing::initializeParams("Example/IDE")).contains("result"));
  EXPECT_EQ(FileIO::read(marker), "{\"clientName\":\"Example\\/IDE\",\"pid\":" + std::to_string(worker.pid()) +
                                      ",\"role\":\"stdio\"}");
  EXPECT_NE(sessionText(worker).find("\nclient=Example/IDE\nactions=0\n"), std::string::npos);

  worker.closeStdin();
  auto status = worker.wait();
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 0);
  EXPECT_NE(worker.stderrText().find("the MCP client closed stdin. This is a normal shutdown."), std::string::npos);
  EXPECT_FALSE(FileIO::exists(marker));
}

TEST(PresenceBlackBox, SigtermLeavesTheMarkerForTheNextReaderToSweep) {
  NurloProcess worker({});
  ASSERT_TRUE(worker.request("ping").contains("result"));
  worker.signal(SIGTERM);
  auto status = worker.wait();
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 0);
  EXPECT_NE(worker.stderrText().find("received SIGTERM. This is a request to stop, not a crash"), std::string::npos);
  const std::string marker = markerPath(worker.home(), worker.pid());
  EXPECT_TRUE(FileIO::exists(marker));

  auto result = reload(worker.home());
  EXPECT_EQ(result.status.code, 0);
  EXPECT_EQ(result.out, kNoClients);
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(FileIO::exists(marker));
}

// The runtime folder, or ~/.nurlo around it, moved aside while workers run
// takes their markers along; the app makes the folder anew within a second.
// A stdio worker and an HTTP server each put their marker back there, so the
// app's Stop, which signals whoever has one, still ends them, and a stdio
// worker keeps its client's name.
TEST(PresenceBlackBox, ServersPutTheirMarkersBackWhereTheStopLooks) {
  for (const std::string& moved : {std::string("/.nurlo/runtime"), std::string("/.nurlo")}) {
    SCOPED_TRACE(moved);
    testing::TempDir home;
    const std::string folder = runtimeFolder(home.path());
    NurloProcess stdio({.home = home.path()});
    ASSERT_TRUE(stdio.request("initialize", testing::initializeParams("Cursor")).contains("result"));
    NurloProcess http({.args = {"--transport", "http", "--port", std::to_string(testing::freeLocalPort())},
                       .home = home.path()});
    ASSERT_TRUE(http.waitForStderr("Listening on http://"));

    ASSERT_EQ(::rename((home.path() + moved).c_str(), (home.path() + moved + ".aside").c_str()), 0);
    std::filesystem::create_directories(folder);  // as the app's look makes it
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline &&
           !(FileIO::exists(markerPath(home.path(), stdio.pid())) && FileIO::exists(markerPath(home.path(), http.pid())))) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(FileIO::read(markerPath(home.path(), stdio.pid())),
              "{\"clientName\":\"Cursor\",\"pid\":" + std::to_string(stdio.pid()) + ",\"role\":\"stdio\"}");
    EXPECT_EQ(FileIO::read(markerPath(home.path(), http.pid())),
              "{\"pid\":" + std::to_string(http.pid()) + ",\"role\":\"http\"}");

    // The Stop signals every stdio and HTTP marker's process (unit-tested
    // with the markers); a reload, from outside, signals the stdio worker.
    std::vector<RuntimePresence::Role> listed;
    for (const auto& server : RuntimePresence::runningServers(folder)) listed.push_back(server.role);
    std::ranges::sort(listed);
    EXPECT_EQ(listed, (std::vector{RuntimePresence::Role::stdio, RuntimePresence::Role::http}));
    auto result = reload(home.path());
    EXPECT_NE(result.out.find("Asked Cursor to reconnect (1 worker)"), std::string::npos) << result.out;
    EXPECT_TRUE(stdio.waitForStderr("received SIGTERM")) << stdio.stderrText();
  }
}

TEST(PresenceBlackBox, ReloadWithoutWorkersSignalsNobody) {
  testing::TempDir home;
  // Ids that would address a process group, every process, or init.
  for (const char* name : {"server-0", "server--1", "server-1", "server-", "server-x"}) {
    ASSERT_TRUE(FileIO::writeAtomically(runtimeFolder(home.path()) + "/" + name, "{\"pid\":0}"));
  }
  ASSERT_TRUE(FileIO::writeAtomically(
      runtimeFolder(home.path()) + "/server-" + std::to_string(ChildProcess::deadPid()), "{\"pid\":1}"));

  auto result = reload(home.path());
  EXPECT_TRUE(result.status.exited);
  EXPECT_EQ(result.status.code, 0);
  EXPECT_EQ(result.out, kNoClients);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(entries(runtimeFolder(home.path())).empty());

  testing::TempDir empty;
  EXPECT_EQ(reload(empty.path()).out, kNoClients);
}

// Only stdio workers of this executable are asked to restart: their clients
// start them again. The shared HTTP server, the application, a process that
// merely bears the name and anything else are left alone.
TEST(PresenceBlackBox, ReloadSignalsOnlyStdioWorkers) {
  testing::TempDir home;
  const std::string folder = runtimeFolder(home.path());

  NurloProcess named({.home = home.path()});
  ASSERT_TRUE(named.request("initialize", testing::initializeParams("Cursor")).contains("result"));
  NurloProcess unnamed({.home = home.path()});
  ASSERT_TRUE(unnamed.request("ping").contains("result"));

  NurloProcess http({.args = {"--transport", "http", "--port", std::to_string(testing::freeLocalPort())},
                     .home = home.path()});
  ASSERT_TRUE(http.waitForStderr("Listening on http://"));

  // The menu-bar application's marker, on a live nurlo process.
  NurloProcess application({});
  ASSERT_TRUE(application.request("ping").contains("result"));
  ASSERT_TRUE(FileIO::writeAtomically(markerPath(home.path(), application.pid()),
                                      "{\"pid\":" + std::to_string(application.pid()) + ",\"role\":\"app\"}"));

  // A program that is not nurlo, under nurlo's name, with a worker's marker.
  testing::TempDir impostorFolder;
  const std::string impostorPath = impostorFolder.file("nurlo");
  std::filesystem::copy_file("/bin/sleep", impostorPath);
  std::filesystem::permissions(impostorPath, std::filesystem::perms::owner_all);
  ChildProcess impostor = ChildProcess::sleeper(impostorPath.c_str());
  ASSERT_GT(impostor.pid(), 0);
  ASSERT_TRUE(FileIO::writeAtomically(markerPath(home.path(), impostor.pid()),
                                      "{\"pid\":1,\"clientName\":\"Y\",\"role\":\"stdio\"}"));

  // A live process that is not nurlo, a dead one and junk.
  ChildProcess stranger = ChildProcess::sleeper();
  ASSERT_GT(stranger.pid(), 0);
  ASSERT_TRUE(FileIO::writeAtomically(markerPath(home.path(), stranger.pid()),
                                      "{\"pid\":1,\"clientName\":\"X\",\"role\":\"stdio\"}"));
  const pid_t dead = ChildProcess::deadPid();
  ASSERT_TRUE(FileIO::writeAtomically(markerPath(home.path(), dead), "{\"pid\":1}"));
  for (const char* name : {"server-0", "server--1", "server-abc"}) {
    ASSERT_TRUE(FileIO::writeAtomically(folder + "/" + name, "{}"));
  }
  ASSERT_TRUE(FileIO::ensureDirectory(folder + "/confirmations"));

  auto result = reload(home.path());
  EXPECT_TRUE(result.status.exited);
  EXPECT_EQ(result.status.code, 0);

  const std::string namedLine = "nurlo: reload: sending SIGTERM to MCP worker pid " + std::to_string(named.pid()) +
                                " (client Cursor) so its client can start a fresh process.\n";
  const std::string unnamedLine = "nurlo: reload: sending SIGTERM to MCP worker pid " +
                                  std::to_string(unnamed.pid()) + " so its client can start a fresh process.\n";
  EXPECT_TRUE(result.err == namedLine + unnamedLine || result.err == unnamedLine + namedLine) << result.err;

  const std::string tail =
      " to reconnect (2 workers). Each client should spawn a fresh Nurlo process \u2014 the same as Restart MCP in "
      "Cursor.\n";
  const std::string unnamedName = "pid " + std::to_string(unnamed.pid());
  EXPECT_TRUE(result.out == "Asked Cursor, " + unnamedName + tail || result.out == "Asked " + unnamedName + ", Cursor" + tail)
      << result.out;

  for (NurloProcess* worker : {&named, &unnamed}) {
    auto status = worker->wait();
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0);
    EXPECT_NE(worker->stderrText().find("received SIGTERM"), std::string::npos);
  }
  EXPECT_TRUE(application.request("ping").contains("result"));
  EXPECT_TRUE(impostor.alive());
  EXPECT_TRUE(stranger.alive());
  EXPECT_FALSE(http.wait(std::chrono::milliseconds(300)).exited) << http.stderrText();
  EXPECT_EQ(http.stderrText().find("received SIGTERM"), std::string::npos) << http.stderrText();

  // The stranger's marker names a process that is no worker at all; the
  // impostor's is left, as nothing says whose it is.
  std::vector<std::string> left{"confirmations",
                                "server-" + std::to_string(named.pid()),
                                "server-" + std::to_string(unnamed.pid()),
                                "server-" + std::to_string(http.pid()),
                                "server-" + std::to_string(application.pid()),
                                "server-" + std::to_string(impostor.pid())};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(entries(folder), left);
}

// A worker started before a rebuild runs a binary that is gone; the build
// that replaced it at the same path still reaches it.
TEST(PresenceBlackBox, ReloadReachesWorkersOfTheBinaryARebuildReplaced) {
  testing::TempDir home;
  testing::TempDir buildFolder;
  const std::string binary = buildFolder.file("nurlo");
  auto install = [&] {
    std::filesystem::remove(binary);
    std::filesystem::copy_file(nurlo::testing::nurloBinary(), binary);
    std::filesystem::permissions(binary, std::filesystem::perms::owner_all);
  };
  install();
  NurloProcess old({.home = home.path(), .binary = binary});
  ASSERT_TRUE(old.request("initialize", testing::initializeParams("Cursor")).contains("result"));
  install();

  auto result = testing::runNurlo({.args = {"reload"}, .home = home.path(), .binary = binary});
  EXPECT_EQ(result.err, "nurlo: reload: sending SIGTERM to MCP worker pid " + std::to_string(old.pid()) +
                            " (client Cursor) so its client can start a fresh process.\n");
  EXPECT_TRUE(old.wait().exited);
}

}  // namespace
}  // namespace nurlo
