// The application's commands: confirmation answers (to a real worker too),
// the emergency stop and reload over signalled workers, pause, the settings
// panes and permissions through the platform, and the folder overview.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "config/server_config.h"
#include "confirmation/confirmation_test_support.h"
#include "confirmation/confirmation_ui_broker.h"
#include "confirmation/shared_confirmation_mailbox.h"
#include "platform/simulated/simulated_desktop.h"
#include "platform/system_clock.h"
#include "runtime/qorvel_app_bridge.h"
#include "security/path_canonicalization.h"
#include "security/shared_runtime_control.h"
#include "session/runtime_presence.h"
#include "session/runtime_store.h"
#include "session/session_manager.h"
#include "support/file_io.h"
#include "support/main_queue.h"
#include "testing/app_presence.h"
#include "testing/child_process.h"
#include "testing/nurlo_process.h"
#include "testing/scoped_default_config.h"
#include "testing/scoped_home.h"

namespace nurlo {
namespace {

namespace Bridge = QORVELAppBridge;
namespace Mailbox = SharedConfirmationMailbox;
using nlohmann::json;
using testing::ChildProcess;

// Gives each test a home folder and a default configuration of its own, so that mailbox answers,
// markers and the stop land in a scratch place. The stores behind `shared()` live as long as the
// process, which is why tests undo a pause or a stop that they set.
class BridgeControlsTest : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so work still queued for the main thread finishes while
  // the scratch home exists.
  void TearDown() override { MainQueue::drain(); }

  // A marker in this home's runtime folder, as the server would write it.
  void writeMarker(const RuntimePresence::Server& server) {
    const std::string folder = home.path() + "/.nurlo/runtime";
    std::filesystem::create_directories(folder);
    // An ASSERT in a helper leaves only the helper; the test that called it goes on, though it is
    // marked as failed.
    ASSERT_TRUE(FileIO::writeAtomically(folder + "/server-" + std::to_string(server.pid), RuntimePresence::encode(server)));
  }

  // Moves on by one character after each hit, so overlapping matches count: "aa" occurs twice in
  // "aaa".
  static size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
  }

  // Declared before the configuration, so it is set up first and taken down last.
  testing::ScopedHome home;
  testing::ScopedDefaultConfig defaultConfig;
};

// Only the three exact lower-case words allow anything. A missing, misspelt or differently cased
// lifetime, such as "Session", is written as a deny, so a mistake in the caller can't widen a
// permission.
TEST_F(BridgeControlsTest, AnswerWritesTheChoiceForTheLifetimeItNames) {
  const std::pair<std::optional<std::string>, const char*> cases[] = {
      {"once", "allowOnce"}, {"session", "allowSession"}, {"persistent", "persist"},
      {"Session", "deny"},   {std::nullopt, "deny"},      {"forever", "deny"},
  };
  for (const auto& [lifetime, choice] : cases) {
    const std::string id = newUUID();
    Bridge::answer(id, lifetime);
    auto written = FileIO::read(Mailbox::answerPath(id));
    ASSERT_TRUE(written) << choice;
    // Looked at as text because parsing would hide the order of the members: "at" has to come
    // first in the file.
    EXPECT_TRUE(written->starts_with("{\"at\":\"")) << *written;
    EXPECT_EQ(json::parse(*written)["choice"], choice) << lifetime.value_or("(none)");
  }

  // A lower-case id names the same request; a text that is no UUID names none.
  const std::string id = newUUID();
  std::string lower = id;
  // `tolower` is undefined for negative values other than EOF, hence the step through `unsigned
  // char`.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  Bridge::answer(lower, "once");
  // Looked up under the id as first made, which shows that the lower-case spelling was brought to
  // the same file name.
  EXPECT_TRUE(FileIO::exists(Mailbox::answerPath(id)));
  // The answers above have already created the folder, so it can be listed. Comparing the count
  // before and after shows that none of the bad ids added a file.
  const size_t before = std::distance(std::filesystem::directory_iterator(Mailbox::folder()), {});
  // The second would climb out of the folder if it were joined to a path unchecked, and the last
  // has the right shape but 37 characters where a UUID has 36.
  for (const char* bad : {"", "../../evil", "not-a-uuid", "12345678-1234-1234-1234-1234567890123"}) {
    Bridge::answer(bad, "once");
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Mailbox::folder()), {}), before);
}

// An allow given while the stop is on (a hold or a click under way as the
// stop tripped, before the card heard of it) is not written: the question
// stays, and its card comes back saying the stop is on. A deny still is.
TEST_F(BridgeControlsTest, AnAllowWhileTheStopIsOnIsNotWritten) {
  ASSERT_TRUE(SharedRuntimeControl::setEmergencyStop(true));  // as another process trips it
  for (const char* lifetime : {"once", "session", "persistent"}) {
    const std::string id = newUUID();
    Bridge::answer(id, lifetime);
    EXPECT_FALSE(FileIO::exists(Mailbox::answerPath(id))) << lifetime;
  }
  const std::string denied = newUUID();
  Bridge::answer(denied, std::nullopt);
  auto written = FileIO::read(Mailbox::answerPath(denied));
  ASSERT_TRUE(written);
  EXPECT_EQ(json::parse(*written)["choice"], "deny");

  // The allow is held back only while the stop is on: once it is lifted, the same call with a new
  // id writes its answer again.
  ASSERT_TRUE(SharedRuntimeControl::setEmergencyStop(false));
  const std::string allowed = newUUID();
  Bridge::answer(allowed, "once");
  written = FileIO::read(Mailbox::answerPath(allowed));
  ASSERT_TRUE(written);
  EXPECT_EQ(json::parse(*written)["choice"], "allowOnce");
}

// The question comes from this process, so the answer has to wake a thread waiting in the broker.
// The same `Bridge::answer` serves both this and a question from another process.
TEST_F(BridgeControlsTest, AnswerResumesAQuestionThisProcessAsked) {
  auto request = testing::sampleRequest();
  SystemClock clock;
  // `wait` blocks until it is answered, so it needs its own thread. `launch::async` matters: a
  // deferred task would start only at `get()`, and the loop below would wait for a question never
  // asked.
  auto asked = std::async(std::launch::async, [&] { return ConfirmationUIBroker::shared().wait(request, 10, clock); });
  // The question shows in the store once its waiter is parked.
  while (RuntimeStore::shared().state().pendingConfirmations.empty()) {
    // The store is updated through the main queue, which nothing else runs in this test; without
    // draining it here the question would never show.
    MainQueue::drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Bridge::answer(request.id, "session");
  EXPECT_EQ(asked.get(), ConfirmationChoice::allowSession);
  // Taking the question back out of the store also goes through the main queue, so it needs
  // another drain before the check.
  MainQueue::drain();
  EXPECT_TRUE(RuntimeStore::shared().state().pendingConfirmations.empty());
}

TEST_F(BridgeControlsTest, ARealWorkerInPromptModeGoesOnWithTheAnswer) {
  testing::markAppRunning(home.path());  // this process answers, as the app does
  // The worker is given the same home, which is how its question and this process's answer meet in
  // one mailbox folder.
  testing::NurloProcess worker({.env = {{"QORVEL_CONFIRM", "prompt"}}, .home = home.path()});
  worker.request("initialize", testing::initializeParams("Cursor"));
  worker.send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
  // Sent without waiting for a reply, because the reply to 7 can't come until the question has
  // been answered further down. The handshake above has to come first, as MCP requires, and
  // supplies the client name "Cursor" that the question carries.
  worker.send({{"jsonrpc", "2.0"},
               {"id", 7},
               {"method", "tools/call"},
               {"params", {{"name", "files_write"}, {"arguments", {{"path", "~/note.txt"}, {"content", "hi"}}}}}});
  std::vector<ConfirmationRequest> asked;
  // Looks up to 500 times with 20 ms between, so it gives the worker at least ten seconds to ask
  // before the test fails.
  for (int i = 0; i < 500 && asked.empty(); ++i) {
    asked = Mailbox::pending();
    if (asked.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].client, "Cursor");
  Bridge::answer(asked[0].id, "once");

  std::optional<json> reply;
  // Passes over other messages until the reply with id 7. When nothing more arrives `reply` is
  // left empty, which ends the loop and fails the assertion after it.
  while ((reply = worker.readMessage(std::chrono::seconds(20))) && reply->value("id", 0) != 7) {
  }
  ASSERT_TRUE(reply);
  EXPECT_FALSE((*reply)["result"].value("isError", false)) << reply->dump();
  // The worker resolved "~" against the home it was given, so the file appears in the scratch
  // home.
  EXPECT_EQ(FileIO::read(home.file("note.txt")), "hi");
}

TEST_F(BridgeControlsTest, EmergencyStopReachesEveryVerifiedWorkerButNotTheApplication) {
  // Real processes, because the stop looks at live pids and sends real signals. Both are alike
  // except for the role in their markers.
  ChildProcess worker = ChildProcess::idleFork();
  ChildProcess otherApplication = ChildProcess::idleFork();
  writeMarker({worker.pid(), "Cursor", RuntimePresence::Role::stdio});
  writeMarker({.pid = otherApplication.pid(), .role = RuntimePresence::Role::application});
  // This test's own pid is marked as an application, as it would be when the app runs the bridge.
  // If roles were ignored, the stop would end the test program itself.
  writeMarker({.pid = ::getpid(), .role = RuntimePresence::Role::application});
  // Paused beforehand so that the check below can show the stop clearing the pause as well.
  Bridge::pause();

  ::testing::internal::CaptureStderr();
  Bridge::emergencyStop();
  const std::string err = ::testing::internal::GetCapturedStderr();

  // Exactly one signal for three markers: only the stdio worker is ended, and both application
  // markers are passed by.
  EXPECT_EQ(occurrences(err, "sending SIGTERM"), 1u) << err;
  EXPECT_NE(err.find("nurlo: emergency stop: sending SIGTERM to MCP worker pid " + std::to_string(worker.pid()) +
                     " (client Cursor).\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("Emergency stop is ON (native app)."), std::string::npos) << err;
  EXPECT_EQ(worker.endedBySignal(), SIGTERM);
  EXPECT_TRUE(otherApplication.alive());
  EXPECT_TRUE(SharedRuntimeControl::emergencyStopActive());
  EXPECT_FALSE(RuntimeStore::shared().paused());

  ::testing::internal::CaptureStderr();
  // Lifts the stop again, with its message captured to keep it out of the test output.
  Bridge::resetEmergencyStop();
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(SharedRuntimeControl::emergencyStopActive());
}

// The returned sentence is for the person at the app, while stderr gets one line for each
// signalled worker. With nobody connected the sentence says so and nothing is logged.
TEST_F(BridgeControlsTest, ReloadSaysWhomItAskedToReconnect) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Bridge::reloadMCPClients(),
            "No MCP clients are connected. The next time Cursor or another client starts Nurlo, it will use the "
            "current build and settings.");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  ChildProcess worker = ChildProcess::idleFork();
  writeMarker({worker.pid(), "Cursor", RuntimePresence::Role::stdio});
  // The application's own marker must not count as a client: the reply still speaks of one worker,
  // and this process gets no signal.
  writeMarker({.pid = ::getpid(), .role = RuntimePresence::Role::application});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Bridge::reloadMCPClients(),
            "Asked Cursor to reconnect (1 worker). Each client should spawn a fresh Nurlo process \u2014 the same as "
            "Restart MCP in Cursor.");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "nurlo: reload: sending SIGTERM to MCP worker pid " + std::to_string(worker.pid()) +
                " (client Cursor) so its client can start a fresh process.\n");
  EXPECT_EQ(worker.endedBySignal(), SIGTERM);
}

TEST_F(BridgeControlsTest, PanesPermissionsAndTheConfigFolderGoThroughThePlatform) {
  auto desktop = SimulatedDesktop::makeDefault();
  // Puts the simulated desktop in place of the real platform for this scope, so that no settings
  // pane opens and no permission is really asked for.
  ScopedPlatform scoped(desktop);
  desktop->setTrusted(false);
  desktop->setScreenRecordingAllowed(false);
  std::filesystem::create_directories(home.file(".nurlo"));

  Bridge::openPrivacySettings();
  Bridge::openScreenRecordingSettings();
  Bridge::openConfigFolder();
  // The simulated desktop records what it was asked to open in order, so the list also pins which
  // call leads to which pane.
  EXPECT_EQ(desktop->openedURLs(),
            (std::vector<std::string>{"x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility",
                                      "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture",
                                      "file://" + home.path() + "/.nurlo"}));
  // Without the permission the request prompts once and reports false; it doesn't wait for the
  // person to decide.
  EXPECT_FALSE(Bridge::requestAccessibilityPermission());
  EXPECT_EQ(desktop->trustPrompts(), 1);
  EXPECT_FALSE(Bridge::requestScreenRecordingPermission());
  desktop->setTrusted(true);
  desktop->setScreenRecordingAllowed(true);
  EXPECT_TRUE(Bridge::requestAccessibilityPermission());
  EXPECT_TRUE(Bridge::requestScreenRecordingPermission());
  // Still one: when access is already granted, the request answers true without prompting again.
  EXPECT_EQ(desktop->trustPrompts(), 1);

  ::setenv("QORVEL_CONFIG", home.file("elsewhere.json").c_str(), 1);
  // The bridge reports the file in the home folder even while the environment variable names
  // another one.
  EXPECT_EQ(Bridge::configFilePath(), home.path() + "/.nurlo/config.json");
  ::unsetenv("QORVEL_CONFIG");
}

TEST_F(BridgeControlsTest, PauseResumeAndEndingSessions) {
  Bridge::pause();
  EXPECT_TRUE(RuntimeStore::shared().paused());
  Bridge::resume();
  EXPECT_FALSE(RuntimeStore::shared().paused());

  auto session = SessionManager::shared().start("Cursor");
  Bridge::endSessions();
  // An ended session can still be looked up; ending marks it with a time and doesn't remove it.
  EXPECT_TRUE(SessionManager::shared().snapshot(session).endedAt.has_value());
}

// Without a configuration the overview lists the built-in protected paths sorted by path, then the
// home folder as the one allowed row. That row is marked built-in too, and has no reason because
// nothing protects it.
TEST_F(BridgeControlsTest, FolderRulesWithoutConfigurationAreTheBuiltInsThenHome) {
  auto builtIn = PathCanonicalization::defaultProtectedPaths();
  std::sort(builtIn.begin(), builtIn.end());
  const auto rules = Bridge::folderRules();
  // Has to stop the test on a mismatch, since the loop below indexes `rules` by the length of
  // `builtIn`.
  ASSERT_EQ(rules.size(), builtIn.size() + 1);
  for (size_t i = 0; i < builtIn.size(); ++i) {
    EXPECT_EQ(rules[i].path, builtIn[i]);
    EXPECT_TRUE(rules[i].isProtected && rules[i].isBuiltIn) << rules[i].path;
    EXPECT_EQ(rules[i].reason, Bridge::protectionReason(builtIn[i]));
  }
  EXPECT_EQ(rules.back(), (QORVELUIFolderRule{home.path(), false, true, std::nullopt}));
}

TEST_F(BridgeControlsTest, FolderRulesListAPathOnceAndProtectedFirst) {
  const std::string ssh = home.path() + "/.ssh";
  updateActiveConfig([&](ServerConfig& config) {
    // Put in front of the built-in paths, which stay in the list, so `.ssh` now stands there
    // twice: it must give one row, still marked built-in.
    config.policy.protectedPaths.insert(config.policy.protectedPaths.begin(), {"/work/kube/.kube", ssh});
    // "/work/kube/.kube" is both protected and allowed, and shows only as protected.
    config.policy.allowedPaths = {"/srv/b", "/work/kube/.kube", "/srv/a", "/srv/a"};
  });
  const auto rules = Bridge::folderRules();
  std::vector<QORVELUIFolderRule> allowed;
  size_t sshRows = 0;
  for (const auto& rule : rules) {
    if (rule.path == ssh) {
      ++sshRows;
      EXPECT_TRUE(rule.isBuiltIn);
    }
    if (rule.path == "/work/kube/.kube") {
      EXPECT_TRUE(rule.isProtected);
      EXPECT_FALSE(rule.isBuiltIn);
      // The reason comes from how the path ends, so a folder the user added outside the home gets
      // the same text as the built-in `.kube`.
      EXPECT_EQ(rule.reason, "Credentials.");
    }
    if (!rule.isProtected) allowed.push_back(rule);
  }
  EXPECT_EQ(sshRows, 1u);
  // The allowed rows are sorted, and a path listed twice among them keeps both rows. The home
  // folder no longer appears, because allowed paths are now configured.
  EXPECT_EQ(allowed, (std::vector<QORVELUIFolderRule>{
                         {"/srv/a", false, false, std::nullopt}, {"/srv/a", false, false, std::nullopt},
                         {"/srv/b", false, false, std::nullopt}}));
  // The protected rows are the built-ins and one more for "/work/kube/.kube"; the repeated `.ssh`
  // adds nothing.
  EXPECT_EQ(rules.size() - allowed.size(), PathCanonicalization::defaultProtectedPaths().size() + 1);
}

// The match takes whole path components from the end, minds case and ignores a trailing slash.
// "/h/.docker/config.json" fits an entry, while "/h/.config/app/config.json" shares only its last
// component and gets no reason. In the same way `autostart` counts directly under `.config` but
// not under `.config/other`.
TEST_F(BridgeControlsTest, ProtectionReasonsFollowTheBuiltInEntryThePathEndsWith) {
  const std::string credentials = "Credentials.";
  const std::string startUp = "Runs code at next login or next shell, which is the same as running code now.";
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"/h/.docker/config.json", credentials},
      {"/h/.config/app/config.json", std::nullopt},
      {"/h/.ssh", credentials},
      {"/h/.ssh/", credentials},
      {"/h/.SSH", std::nullopt},
      {"/h/.config/gh", credentials},
      {"/h/.config/fish", startUp},
      {"/h/Library/LaunchAgents", startUp},
      {"/Library/Keychains", "Secrets held by macOS itself."},
      {"/h/Library/Cookies", "Secrets held by macOS itself."},
      {"/h/Library/Mail", std::nullopt},
      {"/etc", std::nullopt},
      {"/h/.zlogin", startUp},
      {"/h/.config/autostart/", startUp},
      {"/h/.config/systemd", startUp},
      {"/h/.pgpass", credentials},
      {"/h/.mozilla", credentials},
      {"/h/.docker/cli-plugins", "Names programs another application starts, which is the same as running code now."},
      {"/h/.cursor/mcp.json", "Names programs another application starts, which is the same as running code now."},
      {"/h/mcp.json", std::nullopt},
      {"/h/.config/other/autostart", std::nullopt},
      {"/h/.nurlo",
       "This server's own config, grants and audit log \u2014 writable state would let a client widen its own "
       "permissions."},
  };
  for (const auto& [path, reason] : cases) EXPECT_EQ(Bridge::protectionReason(path), reason) << path;
}

}  // namespace
}  // namespace nurlo
