// The application role's start: the relaunch decision, the one-instance lock,
// the display check and the listener's configuration.
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "runtime/app_backend.h"
#include "runtime/app_display.h"
#include "runtime/app_instance_lock.h"
#include "runtime/app_module.h"
#include "runtime/app_relaunch.h"
#include "support/file_io.h"
#include "testing/temp_dir.h"

namespace nurlo {
namespace {

using testing::TempDir;

// A stand-in for the system's open tool: records its arguments, ends with the
// given status.
std::string fakeOpen(const TempDir& folder, int status) {
  const std::string path = folder.file("open");
  // The script finds its own folder through $0 and writes "opened" beside itself, so each TempDir
  // holds the record of its own calls. The unnamed stream closes at the end of this statement,
  // before anyone runs the file; Linux refuses to execute a file that is still open for writing.
  std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$*\" > \"$(dirname \"$0\")/opened\"\nexit " << status << "\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

// A relaunch needs all of this at once: no client on standard input, a service name that is not
// this bundle's, and a bundle path that is a .app folder. The launcher adds numbers after the
// identifier, so "application.dev.nurlo.app.1234.5678" counts as this bundle's own.
TEST(AppRelaunch, DecidesFromStandardInputTheLauncherAndTheBundle) {
  struct Case {
    const char* name;
    AppRelaunch::Facts facts;
    bool needed;
  };
  const std::string bundle = "/Applications/Nurlo.app";
  const Case cases[] = {
      {"from a terminal inside the bundle", {false, "", "dev.nurlo.app", bundle}, true},
      {"started by the launcher", {false, "application.dev.nurlo.app.1234.5678", "dev.nurlo.app", bundle}, false},
      {"another application's service name", {false, "application.dev.other.1.2", "dev.nurlo.app", bundle}, true},
      {"a client on standard input", {true, "", "dev.nurlo.app", bundle}, false},
      {"not inside a .app folder", {false, "", "dev.nurlo.app", "/usr/local/bin"}, false},
      {"no bundle at all", {false, "", "", std::nullopt}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(AppRelaunch::needed(c.facts), c.needed) << c.name;
}

TEST(AppRelaunch, ThisProcessNeverRunsFromABundleAndStaysPut) {
  TempDir folder;
  EXPECT_EQ(AppRelaunch::relaunchIfNeeded(AppRelaunch::processFacts(), fakeOpen(folder, 0)),
            AppRelaunch::Outcome::stay);
  // The tool would have succeeded if called, so the missing record is what shows that it was not
  // run.
  EXPECT_FALSE(FileIO::read(folder.file("opened")));
}

TEST(AppRelaunch, OpensANewInstanceAndEndsOnlyWhenOpenSucceeds) {
  const AppRelaunch::Facts facts{false, "", "dev.nurlo.app", "/Applications/Nurlo.app"};
  TempDir succeeding;
  EXPECT_EQ(AppRelaunch::relaunchIfNeeded(facts, fakeOpen(succeeding, 0)), AppRelaunch::Outcome::relaunched);
  // The script joins its arguments with blanks and ends the line, so this checks the whole
  // command: -n, then the bundle's path.
  EXPECT_EQ(FileIO::read(succeeding.file("opened")), "-n /Applications/Nurlo.app\n");

  TempDir failing;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(AppRelaunch::relaunchIfNeeded(facts, fakeOpen(failing, 3)), AppRelaunch::Outcome::stay);
  // A tool that ends with status 3 and one that cannot be started lead to the same outcome: the
  // process stays, so a failed relaunch does not leave the user with nothing running.
  EXPECT_EQ(AppRelaunch::relaunchIfNeeded(facts, failing.file("missing-open")), AppRelaunch::Outcome::stay);
  const std::string said = ::testing::internal::GetCapturedStderr();
  // One message ends right after "Launch Services" and the other goes on after a colon. The
  // newline and the colon in the searched texts keep one message from satisfying both checks.
  EXPECT_NE(said.find("nurlo: could not relaunch the packaged app through Launch Services\n"), std::string::npos);
  EXPECT_NE(said.find("nurlo: could not relaunch the packaged app through Launch Services: "), std::string::npos);
}

TEST(AppInstanceLock, OnlyOneHolderAtATimeAndFreedWithIt) {
  TempDir home;
  const std::string runtime = home.file(".nurlo/runtime");
  // The test does not create the runtime folder, so acquiring the lock has to make it.
  auto first = AppInstanceLock::acquire(runtime);
  ASSERT_TRUE(first && first->held());
  struct stat info {};
  ASSERT_EQ(::stat((runtime + "/app.lock").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The second attempt comes from the same process. POSIX record locks do not conflict within one
  // process, so a lock of that kind alone would let this through.
  EXPECT_FALSE(AppInstanceLock::acquire(runtime));
  // Destroying the holder frees the lock. The file may stay behind, as the lock and not the file's
  // existence decides.
  first.reset();
  EXPECT_TRUE(AppInstanceLock::acquire(runtime));
}

TEST(AppDisplay, AnyOfTheThreeVariablesMeansADisplay) {
  struct Case {
    std::map<std::string, std::string> environment;
    bool available;
  };
  const Case cases[] = {
      {{}, false},
      {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, false},
      {{{"DISPLAY", ":1"}}, true},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {{{"QT_QPA_PLATFORM", "offscreen"}}, true},
  };
  for (const auto& c : cases) {
    // Tells an unset variable, nullopt, from one set to an empty text. Both have to mean that
    // there is no display.
    auto lookup = [&](const std::string& name) -> std::optional<std::string> {
      auto found = c.environment.find(name);
      if (found == c.environment.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(AppDisplay::available(lookup), c.available) << c.environment.size();
  }
}

// Qt is given what it would pick itself, then the offscreen platform to fall
// back to; landing there is a fallback only when it was not asked for.
TEST(AppDisplay, QtFallsBackToOffscreenOnlyWhereItWasNotAsked) {
  struct Case {
    std::map<std::string, std::string> environment;
    std::string platforms;
    bool offscreenIsFallback;
  };
  // Wayland comes first when its display or the session type names it, except on GNOME, where xcb
  // goes ahead. A platform that was asked for replaces the guess. Offscreen is added at the end
  // unless the request already names it, in whatever case: "xcb;Offscreen" stays as it is.
  const Case cases[] = {
      {{{"DISPLAY", ":1"}}, "xcb;offscreen", true},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, "wayland;xcb;offscreen", true},
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}, "xcb;wayland;offscreen", true},
      {{{"DISPLAY", ":1"}, {"XDG_SESSION_TYPE", "wayland"}}, "wayland;xcb;offscreen", true},
      {{{"QT_QPA_PLATFORM", "bogus"}}, "bogus;offscreen", true},
      {{{"QT_QPA_PLATFORM", "vnc:size=800x600"}}, "vnc:size=800x600;offscreen", true},
      {{{"QT_QPA_PLATFORM", "offscreen"}}, "offscreen", false},
      {{{"QT_QPA_PLATFORM", "xcb;Offscreen"}}, "xcb;Offscreen", false},
  };
  for (const auto& c : cases) {
    auto lookup = [&](const std::string& name) -> std::optional<std::string> {
      auto found = c.environment.find(name);
      if (found == c.environment.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(AppDisplay::platformsToTry(lookup), c.platforms);
    EXPECT_EQ(AppDisplay::fellBack(lookup, "offscreen"), c.offscreenIsFallback) << c.platforms;
    // Landing on xcb is not a fallback in any row, not even where "bogus" was asked for.
    EXPECT_FALSE(AppDisplay::fellBack(lookup, "xcb")) << c.platforms;
  }
}

TEST(AppModule, AMissingModuleNamesTheCommandOfItsOwnBuildFolder) {
  // The folder holding the executable names the preset. An executable outside the build folders,
  // as in /usr/local/bin, gets release.
  const std::pair<const char*, const char*> cases[] = {
      {"/src/nurlo/build/debug/nurlo", "debug"},
      {"/src/nurlo/build/release/nurlo", "release"},
      {"/usr/local/bin/nurlo", "release"},
  };
  for (const auto& [executable, preset] : cases) {
    EXPECT_EQ(AppModule::notBuilt(executable, "/m/nurlo-app.so"),
              std::string("the app's windows are not built: /m/nurlo-app.so is missing. Build them with: cmake --preset ") +
                  preset + " -DNURLO_APP=ON && cmake --build --preset " + preset + " --target nurlo_app")
        << executable;
  }
}

TEST(AppListener, KeepsLoopbackHostsAndTheKeyAndBracketsIPv6) {
  struct Case {
    std::string host;
    std::string served;
    std::string endpoint;
  };
  // Only the exact loopback spellings are kept. The addresses that mean every interface, and
  // LOCALHOST in capitals, become 127.0.0.1. An IPv6 host gets brackets in the address, but
  // "[::1]" already has them and is not bracketed twice.
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1", "http://127.0.0.1:8123/mcp"},
      {"localhost", "localhost", "http://localhost:8123/mcp"},
      {"::1", "::1", "http://[::1]:8123/mcp"},
      {"[::1]", "[::1]", "http://[::1]:8123/mcp"},
      {"0.0.0.0", "127.0.0.1", "http://127.0.0.1:8123/mcp"},
      {"::", "127.0.0.1", "http://127.0.0.1:8123/mcp"},
      {"LOCALHOST", "127.0.0.1", "http://127.0.0.1:8123/mcp"},
  };
  for (const auto& c : cases) {
    ServerConfig configured;
    configured.host = c.host;
    configured.port = 8123;
    configured.authKey = "k3y";
    ServerConfig listener = AppListener::configuration(configured);
    EXPECT_EQ(listener.host, c.served) << c.host;
    EXPECT_EQ(listener.transport, TransportKind::http);
    EXPECT_EQ(listener.authKey, "k3y") << c.host;
    // The port is handed over separately from the configuration, because the listener may end up
    // on a later one of the ports it tries.
    EXPECT_EQ(AppListener::endpoint(listener, 8123), c.endpoint);
  }
  // An endpoint without a "/" first, or with what no request's path holds (a
  // blank, "?"), names no path: no address is shown or copied that would
  // reach nothing.
  for (const char* pathless : {" mcp ", "mcp", "", "/mcp ", "/a b", "/mcp?x", "/mcp\n"}) {
    // The path is replaced after the configuration was made, so it is endpoint itself that must
    // refuse it.
    ServerConfig listener = AppListener::configuration(ServerConfig{});
    listener.endpoint = pathless;
    EXPECT_EQ(AppListener::endpoint(listener, 8123), "") << pathless;
  }
}

TEST(AppListener, TriesTenPortsButNonePast65535) {
  EXPECT_EQ(AppListener::ports(8000), (std::vector<int64_t>{8000, 8001, 8002, 8003, 8004, 8005, 8006, 8007, 8008,
                                                            8009}));
  // 65535 is the highest TCP port, so starting at 65533 leaves three to try instead of ten.
  EXPECT_EQ(AppListener::ports(65533), (std::vector<int64_t>{65533, 65534, 65535}));
}

}  // namespace
}  // namespace nurlo
