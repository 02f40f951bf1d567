// Started with no client on standard input and no arguments, nurlo is the
// application: it serves MCP on a loopback port, with or without a display.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/file_io.h"
#include "testing/http_test_client.h"
#include "testing/nurlo_process.h"
#include "testing/temp_dir.h"
#include "testing/build_paths.h"

namespace nurlo::testing {
namespace {

using namespace std::chrono_literals;

// Ten consecutive loopback ports that are free now; `hold(n)` keeps the first
// n of them listening, so the application finds them taken.
class PortRun {
 public:
  PortRun() {
    for (int attempt = 0; attempt < 50 && first_ == 0; ++attempt) {
      int candidate = freeLocalPort();
      if (candidate > 65535 - 10) continue;
      bool allFree = true;
      for (int k = 0; k < 10 && allFree; ++k) allFree = listenOn(candidate + k, false);
      if (allFree) first_ = candidate;
    }
  }
  ~PortRun() {
    for (int fd : held_) ::close(fd);
  }

  int first() const { return first_; }
  void hold(int count) {
    for (int k = 0; k < count; ++k) ASSERT_TRUE(listenOn(first_ + k, true)) << first_ + k;
  }

 private:
  bool listenOn(int port, bool keep) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 4) == 0;
    if (ok && keep) held_.push_back(fd);
    else ::close(fd);
    return ok;
  }

  int first_ = 0;
  std::vector<int> held_;
};

void writeServerSection(const std::string& home, const nlohmann::json& server) {
  ASSERT_TRUE(FileIO::writeAtomically(home + "/.nurlo/config.json", nlohmann::json{{"server", server}}.dump()));
}

// The application as launchd or a desktop launcher starts it: no arguments,
// standard input from /dev/null, HOME the given folder.
NurloProcess startApp(const std::string& home, bool display = true) {
  std::map<std::string, std::string> env;
  if (display) env["QT_QPA_PLATFORM"] = "offscreen";
  return NurloProcess({.env = env, .home = home, .stdinFile = "/dev/null"});
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// The official SDK client lists the tools at the URL; the key, when given,
// goes in the Authorization header.
nlohmann::json sdkSession(const std::string& url, const std::optional<std::string>& key = std::nullopt) {
  std::vector<std::string> args = {"node", std::string(nurlo::testing::testSourceDir()) + "/blackbox/sdk_http_client.mjs",
                                   nurlo::testing::npmDir(), url};
  if (key) args.push_back(*key);
  TempDir clientHome;
  auto result = runNurlo({.args = args, .home = clientHome.path(), .binary = "/usr/bin/env"});
  EXPECT_TRUE(result.status.exited && result.status.code == 0) << result.err;
  return nlohmann::json::parse(result.out, nullptr, false);
}

std::string mapsOf(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str();
}

TEST(AppRole, ServesMCPOnTheConfiguredLoopbackPortAsTheApplication) {
  TempDir home;
  PortRun ports;
  ASSERT_NE(ports.first(), 0);
  writeServerSection(home.path(), {{"port", ports.first()}});
  auto app = startApp(home.path());
  const std::string url = "http://127.0.0.1:" + std::to_string(ports.first()) + "/mcp";
  ASSERT_TRUE(app.waitForStderr("Listening on " + url + " (no auth key)", 30s)) << app.stderrText();

  auto seen = sdkSession(url);
  EXPECT_EQ(seen["server"]["name"], "nurlo") << seen;
  EXPECT_GT(seen["toolCount"].get<int>(), 0) << seen;

  // Its marker names it the application, so a reload leaves it running.
  auto marker = FileIO::read(home.path() + "/.nurlo/runtime/server-" + std::to_string(app.pid()));
  ASSERT_TRUE(marker);
  EXPECT_EQ(nlohmann::json::parse(*marker).value("role", ""), "app") << *marker;
  auto reload = runNurlo({.args = {"reload"}, .home = home.path()});
  EXPECT_TRUE(reload.status.exited && reload.status.code == 0) << reload.err;
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(alive(app.pid())) << reload.out << reload.err;

  // Qt came in; OpenSSL (beside the BoringSSL we link) did not.
  const std::string maps = mapsOf(app.pid());
  EXPECT_NE(maps.find("libQt6Widgets"), std::string::npos);
  EXPECT_EQ(maps.find("libssl.so.3"), std::string::npos);
  EXPECT_EQ(maps.find("libcrypto.so.3"), std::string::npos);
}

TEST(AppRole, AWorkerNeverLoadsQt) {
  NurloProcess worker({});
  worker.request("initialize", initializeParams());
  EXPECT_EQ(mapsOf(worker.pid()).find("libQt6"), std::string::npos);
}

TEST(AppRole, BindsOnlyLoopbackAndKeepsTheBearerKey) {
  struct Case {
    std::string host;
    std::string served;
  };
  for (const Case& c : {Case{"0.0.0.0", "127.0.0.1"}, Case{"localhost", "localhost"}}) {
    SCOPED_TRACE(c.host);
    TempDir home;
    PortRun ports;
    writeServerSection(home.path(), {{"host", c.host}, {"port", ports.first()}, {"auth_key", "app-s3cret"}});
    auto app = startApp(home.path());
    const std::string url = "http://" + c.served + ":" + std::to_string(ports.first()) + "/mcp";
    ASSERT_TRUE(app.waitForStderr("Listening on " + url + " (bearer auth required)", 30s)) << app.stderrText();
    auto seen = sdkSession("http://127.0.0.1:" + std::to_string(ports.first()) + "/mcp", "app-s3cret");
    EXPECT_EQ(seen["server"]["name"], "nurlo") << seen;
  }
}

TEST(AppRole, TakenPortsMoveTheListenerUpTheRange) {
  TempDir home;
  PortRun ports;
  ports.hold(5);
  writeServerSection(home.path(), {{"port", ports.first()}});
  auto app = startApp(home.path());
  const std::string url = "http://127.0.0.1:" + std::to_string(ports.first() + 5) + "/mcp";
  ASSERT_TRUE(app.waitForStderr("Listening on " + url, 30s)) << app.stderrText();
  EXPECT_EQ(sdkSession(url)["server"]["name"], "nurlo");
}

TEST(AppRole, AllTenPortsTakenIsSaidOnceAndTheAppStaysUp) {
  TempDir home;
  PortRun ports;
  ports.hold(10);
  writeServerSection(home.path(), {{"port", ports.first()}});
  auto app = startApp(home.path());
  ASSERT_TRUE(app.waitForStderr(
      "nurlo: could not bind a localhost MCP port starting at " + std::to_string(ports.first()) + "\n", 30s))
      << app.stderrText();
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(alive(app.pid()));
}

TEST(AppRole, WithoutADisplayItSaysSoAndServes) {
  TempDir home;
  PortRun ports;
  writeServerSection(home.path(), {{"port", ports.first()}});
  auto app = startApp(home.path(), false);
  const std::string url = "http://127.0.0.1:" + std::to_string(ports.first()) + "/mcp";
  ASSERT_TRUE(app.waitForStderr("Listening on " + url, 30s)) << app.stderrText();
  EXPECT_NE(app.stderrText().find(
                "nurlo: no display; the app keeps serving MCP on its loopback port without windows (set DISPLAY or "
                "WAYLAND_DISPLAY to a running display to see them).\n"),
            std::string::npos)
      << app.stderrText();
  EXPECT_EQ(sdkSession(url)["server"]["name"], "nurlo");
  // Windows nobody sees are not raised, which Qt's offscreen platform would
  // answer with a line of its own.
  EXPECT_EQ(app.stderrText().find("does not support"), std::string::npos) << app.stderrText();
}

// The listener serves the file's endpoint as written: one that names no
// path is said once, with what to write.
TEST(AppRole, AnEndpointTheListenerServesThatNamesNoPathIsSaid) {
  TempDir home;
  PortRun ports;
  writeServerSection(home.path(), {{"port", ports.first()}, {"endpoint", "mcp"}});
  auto app = startApp(home.path(), false);
  ASSERT_TRUE(app.waitForStderr("Listening on http://127.0.0.1:" + std::to_string(ports.first()) +
                                    ", serving no path: the endpoint \"mcp\" does not begin with \"/\"",
                                30s))
      << app.stderrText();
  const std::string err = app.stderrText();
  const std::string line = R"(nurlo: "server"."endpoint" in )" + home.path() +
                           R"(/.nurlo/config.json is "mcp", which names no path, as it does not begin with "/": no )"
                           R"(request can reach it. Write "/mcp".)" "\n";
  EXPECT_NE(err.find(line), std::string::npos) << err;
  EXPECT_EQ(err.find("names no path"), err.rfind("names no path")) << err;
}

// A display that is named but cannot be used is no display: one line says
// so and what to do, and the application serves on without windows instead
// of ending in Qt's abort.
TEST(AppRole, ADisplayItCannotUseIsNoDisplay) {
  // A display number with no server behind it, as a stale DISPLAY names.
  int unused = 55;
  while (::access(("/tmp/.X11-unix/X" + std::to_string(unused)).c_str(), F_OK) == 0) ++unused;
  TempDir runtime;
  const std::string display = ":" + std::to_string(unused);
  const std::string toSee = " (set DISPLAY or WAYLAND_DISPLAY to a running display to see them).\n";
  const std::string serves = "; the app keeps serving MCP on its loopback port without windows";
  const struct {
    std::map<std::string, std::string> env;
    std::string line;
  } cases[] = {
      {{{"DISPLAY", display}}, "nurlo: no usable display (DISPLAY=" + display + ")" + serves + toSee},
      {{{"WAYLAND_DISPLAY", "nurlo-no-compositor"}, {"XDG_RUNTIME_DIR", runtime.path()}},
       "nurlo: no usable display (WAYLAND_DISPLAY=nurlo-no-compositor)" + serves + toSee},
      {{{"QT_QPA_PLATFORM", "nurlo-no-such-plugin"}},
       "nurlo: no usable display (QT_QPA_PLATFORM=nurlo-no-such-plugin)" + serves +
           " (unset QT_QPA_PLATFORM or name a platform Qt has, and set DISPLAY or WAYLAND_DISPLAY to a running "
           "display, to see them).\n"},
  };
  for (const auto& c : cases) {
    TempDir home;
    PortRun ports;
    writeServerSection(home.path(), {{"port", ports.first()}});
    NurloProcess app({.env = c.env, .home = home.path(), .stdinFile = "/dev/null"});
    const std::string url = "http://127.0.0.1:" + std::to_string(ports.first()) + "/mcp";
    ASSERT_TRUE(app.waitForStderr("Listening on " + url, 30s)) << c.line << "\n" << app.stderrText();
    EXPECT_EQ(sdkSession(url)["server"]["name"], "nurlo") << c.line;
    EXPECT_TRUE(alive(app.pid())) << c.line;
    const std::string said = app.stderrText();
    // That line is all that is said before serving: nothing of Qt's, nor of the stop chord.
    EXPECT_EQ(said.substr(0, said.find("nurlo: Listening")), c.line);
    // Nor after: windows nobody sees are not raised.
    EXPECT_EQ(said.find("does not support"), std::string::npos) << said;
  }
}

// Started as the README says after ./scripts/run.sh, which builds only the
// server: no module beside the executable. With a display or without, it says
// what is missing and how to build it, claims to serve nothing, and ends.
TEST(AppRole, WithoutItsWindowsBuiltItSaysHowToBuildThemAndEnds) {
  TempDir home;
  TempDir folder;
  const std::string server = folder.path() + "/nurlo";
  std::error_code error;
  std::filesystem::create_hard_link(nurlo::testing::nurloBinary(), server, error);
  if (error) std::filesystem::copy_file(nurlo::testing::nurloBinary(), server, error);
  ASSERT_FALSE(error) << error.message();
  for (bool display : {false, true}) {
    std::map<std::string, std::string> env;
    if (display) env["QT_QPA_PLATFORM"] = "offscreen";
    NurloProcess app({.env = env, .home = home.path(), .stdinFile = "/dev/null", .binary = server});
    auto status = app.wait(30s);
    EXPECT_TRUE(status.exited && status.code == 1) << display << app.stderrText();
    EXPECT_EQ(app.stderrText(), "nurlo: the app's windows are not built: " + folder.path() +
                                    "/nurlo-app.so is missing. Build them with: cmake --preset release -DNURLO_APP=ON "
                                    "&& cmake --build --preset release --target nurlo_app\n")
        << display;
  }
}

TEST(AppRole, EndsOnSIGTERM) {
  TempDir home;
  PortRun ports;
  writeServerSection(home.path(), {{"port", ports.first()}});
  auto app = startApp(home.path());
  ASSERT_TRUE(app.waitForStderr("Listening on", 30s)) << app.stderrText();
  app.signal(SIGTERM);
  auto status = app.wait(10s);
  EXPECT_FALSE(status.exited);
  EXPECT_EQ(status.code, SIGTERM);
}

// The state folder holds the bearer key (config.json), grants and the audit
// trail: whatever an earlier build or a loose umask left open to others is
// closed when the app starts, as when a worker does.
TEST(AppRole, LooseStateIsMadePrivateAtStart) {
  TempDir home;
  PortRun ports;
  const std::string support = home.path() + "/.nurlo";
  writeServerSection(home.path(), {{"port", ports.first()}, {"auth_key", "app-s3cret"}});
  ASSERT_TRUE(FileIO::writeAtomically(support + "/audit/audit.jsonl", ""));
  for (const std::string& folder : {support, support + "/audit"}) ::chmod(folder.c_str(), 0755);
  for (const std::string& file : {support + "/config.json", support + "/audit/audit.jsonl"}) ::chmod(file.c_str(), 0644);

  auto app = startApp(home.path(), false);
  ASSERT_TRUE(app.waitForStderr("Listening on", 30s)) << app.stderrText();
  const auto modeOf = [](const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  };
  for (const std::string& folder : {support, support + "/audit"}) EXPECT_EQ(modeOf(folder), 0700u) << folder;
  for (const std::string& file : {support + "/config.json", support + "/audit/audit.jsonl"}) {
    EXPECT_EQ(modeOf(file), 0600u) << file;
  }
}

TEST(AppRole, ASecondStartHandsOverAndExitsZero) {
  TempDir home;
  PortRun ports;
  writeServerSection(home.path(), {{"port", ports.first()}});
  auto first = startApp(home.path());
  ASSERT_TRUE(first.waitForStderr("Listening on", 30s)) << first.stderrText();

  auto second = startApp(home.path());
  auto status = second.wait(30s);
  EXPECT_TRUE(status.exited && status.code == 0) << second.stderrText();
  EXPECT_EQ(second.stderrText(),
            "nurlo: the app is already running for this user; it was asked to bring its window forward, and this "
            "start ends.\n");
  EXPECT_TRUE(alive(first.pid()));
}

}  // namespace
}  // namespace nurlo::testing
