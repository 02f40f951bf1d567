#include "ui/widgets/app_ui.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>
#include <thread>

#include "app/user_defaults.h"
#include "support/file_io.h"
#include "support/main_queue.h"
#include "testing/deep_json.h"
#include "testing/sample_requests.h"
#include "ui/recording_agent_service.h"
#include "ui/widgets/deck_tab_bar.h"
#include "ui/widgets/confirmation_card.h"
#include "ui/widgets/deck_window.h"
#include "ui/widgets/support/widget_lookup.h"

namespace nurlo::ui {
namespace {

using Policy = AppUI::ActivationPolicy;

// Notifications of one process: a post reaches the observers of its name.
class LocalNotifications final : public DistributedNotifications {
 public:
  void post(const std::string& name, const std::string& object) override {
    auto current = observers_;
    for (auto& [token, entry] : current) {
      if (entry.first == name) entry.second(name, object);
    }
  }
  Token addObserver(const std::string& name, Observer observer) override {
    observers_.emplace(next_, std::make_pair(name, std::move(observer)));
    return next_++;
  }
  void removeObserver(Token token) override { observers_.erase(token); }
  size_t observerCount() const { return observers_.size(); }

 private:
  std::map<Token, std::pair<std::string, Observer>> observers_;
  Token next_ = 1;
};

// The shell over a recording service, a fresh home and hooks that count.
struct Shell {
  Shell() : ui(service, hooks(), home.path().toStdString(), &notifications) {}

  AppUI::Hooks hooks() {
    return {[this] { events.push_back("refresh"); },
            [this] {
              events.push_back("start monitoring");
              monitoring = true;
            },
            [this] {
              events.push_back("stop monitoring");
              monitoring = false;
            },
            [this] { events.push_back("emergency stop"); }, [this] { events.push_back("terminate"); }};
  }

  // Runs the checks the shell queues after a window closes.
  static void settle() { QApplication::processEvents(); }

  bool defaultRecorded() const { return UserDefaults(home.path().toStdString()).boolean("qorvel.onboardingDone"); }
  QPushButton* onboardingButton(const QString& name) const {
    return static_cast<QPushButton*>(testing::byAccessibleName(*ui.onboardingWindow(), name));
  }

  QTemporaryDir home;
  LocalNotifications notifications;
  RecordingAgentService service;
  std::vector<std::string> events;
  bool monitoring = false;
  AppUI ui;
};

TEST(AppUIWidget, FirstStartShowsTheOnboardingAndFinishingOpensTheMainWindow) {
  Shell shell;
  shell.ui.start();
  EXPECT_EQ(shell.ui.activationPolicy(), Policy::regular);
  ASSERT_NE(shell.ui.onboardingWindow(), nullptr);
  QWidget& onboarding = *shell.ui.onboardingWindow();
  EXPECT_TRUE(onboarding.isVisible());
  EXPECT_EQ(onboarding.windowTitle(), "Welcome to Nurlo");
  EXPECT_EQ(onboarding.size(), QSize(640, 480));
  EXPECT_TRUE(onboarding.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(onboarding.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(shell.ui.mainWindow(), nullptr);
  EXPECT_TRUE(shell.monitoring);

  shell.ui.navigation().setSelection(SidebarItem::settings);
  for (int i = 0; i < 7; ++i) shell.onboardingButton("Continue")->click();
  shell.onboardingButton("Open Nurlo")->click();
  Shell::settle();
  EXPECT_TRUE(shell.defaultRecorded());
  EXPECT_FALSE(onboarding.isVisible());
  ASSERT_NE(shell.ui.mainWindow(), nullptr);
  EXPECT_TRUE(shell.ui.mainWindow()->isVisible());
  EXPECT_EQ(shell.ui.mainWindow()->windowTitle(), "Nurlo");
  EXPECT_EQ(shell.ui.navigation().selection(), SidebarItem::home);
  EXPECT_EQ(shell.ui.deckWindow()->model().tab(), DeckTab::live);
  // The main window was visible when the deferred check ran.
  EXPECT_TRUE(shell.monitoring);
}

TEST(AppUIWidget, ClosingTheOnboardingRecordsTheDefaultAndStopsMonitoring) {
  Shell shell;
  shell.ui.start();
  shell.ui.onboardingWindow()->close();
  Shell::settle();
  EXPECT_TRUE(shell.defaultRecorded());
  EXPECT_EQ(shell.ui.mainWindow(), nullptr);
  EXPECT_FALSE(shell.monitoring);
  EXPECT_EQ(shell.ui.activationPolicy(), Policy::regular);

  // The next start opens the main window directly.
  Shell next;
  UserDefaults(next.home.path().toStdString()).setBoolean("qorvel.onboardingDone", true);
  next.ui.start();
  EXPECT_EQ(next.ui.onboardingWindow(), nullptr);
  ASSERT_NE(next.ui.mainWindow(), nullptr);
  EXPECT_TRUE(next.ui.mainWindow()->isVisible());
}

// A defaults file nested too deeply to be read kept the onboarding coming
// back at every start, each Skip saying twice, on standard error only, that
// it could not be saved. The file is set aside, said once, and the settings
// start over, so the onboarding once finished stays finished.
TEST(AppUIWidget, ATooDeepDefaultsFileIsSetAsideAndTheOnboardingStaysFinished) {
  Shell shell;
  const std::string home = shell.home.path().toStdString();
  const std::string path = UserDefaults(home).path();
  const std::string unreadable = R"({"qorvel.onboardingDone": true, "x": )" + testing::deepJson(300000) + "}";
  ASSERT_TRUE(FileIO::writeAtomically(path, unreadable));
  shell.ui.start();
  ASSERT_NE(shell.ui.onboardingWindow(), nullptr);
  ::testing::internal::CaptureStderr();
  shell.onboardingButton("Skip")->click();
  Shell::settle();
  // Only our own lines: Qt's platform plugin may add its own.
  std::string said;
  std::istringstream captured(::testing::internal::GetCapturedStderr());
  for (std::string line; std::getline(captured, line);) {
    if (line.starts_with("nurlo: ")) said += line + "\n";
  }
  EXPECT_TRUE(shell.defaultRecorded());

  std::vector<std::string> aside;
  for (const auto& entry : std::filesystem::directory_iterator(home + "/.nurlo")) {
    if (entry.path().filename().string().starts_with("defaults.json.corrupt-")) aside.push_back(entry.path());
  }
  ASSERT_EQ(aside.size(), 1u) << said;
  EXPECT_TRUE(FileIO::read(aside[0]) == unreadable) << "kept as it was";
  EXPECT_EQ(said, "nurlo: " + path + " could not be read, as it nests more than 128 levels deep. It was moved to " +
                      aside[0] + " and the app's settings start over.\n");

  Shell next;
  ASSERT_TRUE(FileIO::writeAtomically(UserDefaults(next.home.path().toStdString()).path(),
                                      FileIO::read(path).value_or("")));
  next.ui.start();
  EXPECT_EQ(next.ui.onboardingWindow(), nullptr);
  ASSERT_NE(next.ui.mainWindow(), nullptr);
}

// Another process holding ~/.nurlo locked (a set-up stopped with Ctrl+Z
// holds it as long as it stays stopped): `flock` on the folder, the lock
// taken when it returns and held for 15 seconds, or until end(), which ends
// the holder and its children (they share the lock's descriptor) at once.
class FolderHeld {
 public:
  explicit FolderHeld(const std::string& folder) {
    std::filesystem::create_directories(folder);
    const std::string taken = folder + "/../held";
    const std::string command = "touch '" + taken + "'; exec sleep 15";
    const char* argv[] = {"flock", "-x", folder.c_str(), "sh", "-c", command.c_str(), nullptr};
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    if (::posix_spawnp(&pid_, "flock", nullptr, &attributes, const_cast<char* const*>(argv), environ) != 0) pid_ = -1;
    ::posix_spawnattr_destroy(&attributes);
    while (pid_ > 0 && !std::filesystem::exists(taken)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~FolderHeld() { end(); }
  bool held() const { return pid_ > 0; }
  void end() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Every setting the main thread saves returns at once while another process
// holds the store's folder locked, and still reaches the file once the lock
// is free: the onboarding's Skip, and its close button.
TEST(AppUIWidget, SavingASettingNeverWaitsForTheFoldersLock) {
  if (::system("command -v flock >/dev/null 2>&1") != 0) GTEST_SKIP() << "flock is not installed";
  struct Case {
    const char* way;
    std::function<void(Shell&)> save;
  } cases[] = {
      {"Skip", [](Shell& shell) { shell.onboardingButton("Skip")->click(); }},
      {"the close button", [](Shell& shell) { shell.ui.onboardingWindow()->close(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way);
    Shell shell;
    shell.ui.start();
    const std::string home = shell.home.path().toStdString();
    FolderHeld held(home + "/.nurlo");
    ASSERT_TRUE(held.held());
    const auto began = std::chrono::steady_clock::now();
    c.save(shell);
    Shell::settle();
    const auto took = std::chrono::steady_clock::now() - began;
    // The lock is held 15 seconds unless the holder is ended below, so a
    // save that waited for it would return only then; the bound leaves a
    // loaded machine's slow event loop room, and still catches the wait.
    EXPECT_LT(took, std::chrono::seconds(10)) << c.way << " held the main thread "
                                              << std::chrono::duration<double>(took).count() << " s";
    EXPECT_FALSE(shell.ui.onboardingWindow() && shell.ui.onboardingWindow()->isVisible());
    EXPECT_TRUE(shell.defaultRecorded()) << "read as saved while it waits";
    held.end();
    EXPECT_TRUE(UserDefaults::settle(std::chrono::seconds(10)));
    const auto file = FileIO::read(UserDefaults(home).path());
    EXPECT_EQ(nlohmann::json::parse(file.value_or("{}"), nullptr, false).value("qorvel.onboardingDone", false), true)
        << file.value_or("");
  }
}

TEST(AppUIWidget, ClosingTheMainWindowHidesItUntilItIsOpenedAgain) {
  Shell shell;
  shell.ui.openMain(SidebarItem::home);
  QWidget* window = shell.ui.mainWindow();
  EXPECT_EQ(window->size(), QSize(960, 640));
  EXPECT_EQ(window->minimumSize(), QSize(880, 560));
  shell.ui.deckWindow()->tabBar()->tabButton(DeckTab::tools)->click();
  EXPECT_EQ(shell.ui.navigation().selection(), SidebarItem::automations);

  window->close();
  Shell::settle();
  EXPECT_EQ(shell.ui.activationPolicy(), Policy::accessory);
  EXPECT_FALSE(shell.monitoring);

  // The menu's "Open Nurlo" shows the same window on Live.
  shell.ui.openDashboard();
  EXPECT_EQ(shell.ui.mainWindow(), window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(shell.ui.deckWindow()->model().tab(), DeckTab::live);
  EXPECT_EQ(shell.ui.activationPolicy(), Policy::regular);
  EXPECT_TRUE(shell.monitoring);

  // "Settings…" shows Clients, also when already open on another tab.
  shell.ui.openSettings();
  EXPECT_EQ(shell.ui.deckWindow()->model().tab(), DeckTab::connections);
}

// A card is a window of its own: closed in any way, the main window takes
// no question out of sight. The card stays on the screen and answers.
TEST(AppUIWidget, ClosingTheMainWindowLeavesTheCardUp) {
  struct Case {
    const char* way;
    std::function<void(QWidget*)> close;
  } cases[] = {
      {"closed by the application", [](QWidget* window) { window->close(); }},
      {"closed by the display (a close button, WM_DELETE_WINDOW)",
       [](QWidget* window) { window->windowHandle()->close(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way);
    Shell shell;
    shell.service.confirmationList = {testing::fileRequest()};
    shell.ui.openMain(SidebarItem::home);
    QDialog* card = shell.ui.deckWindow()->confirmationSheet();
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(card->isVisible());
    c.close(shell.ui.mainWindow());
    Shell::settle();
    EXPECT_FALSE(shell.ui.mainWindow()->isVisible());
    EXPECT_TRUE(card->isVisible());
    auto* allow = qobject_cast<QAbstractButton*>(
        testing::byAccessibleName(*shell.ui.deckWindow()->confirmationCard(), "Allow once"));
    ASSERT_NE(allow, nullptr);
    allow->click();
    EXPECT_EQ(shell.service.calls, (std::vector<std::string>{"answer Move 2 files to the Trash? once"}));
  }
}

TEST(AppUIWidget, AConfirmationBringsTheMainWindowBesideTheOnboarding) {
  Shell shell;
  shell.ui.start();
  shell.ui.listenForConfirmations();  // once only
  EXPECT_EQ(shell.notifications.observerCount(), 2u);
  shell.events.clear();
  shell.notifications.post("dev.nurlo.other", "");
  shell.notifications.post("dev.nurlo.confirmation", "");
  EXPECT_EQ(shell.ui.mainWindow(), nullptr);  // told on the main queue
  MainQueue::drain();
  EXPECT_EQ(shell.events.front(), "refresh");
  ASSERT_NE(shell.ui.mainWindow(), nullptr);
  EXPECT_TRUE(shell.ui.mainWindow()->isVisible());
  EXPECT_TRUE(shell.ui.onboardingWindow()->isVisible());
  EXPECT_FALSE(shell.defaultRecorded());
}

TEST(AppUIWidget, AClosedQuestionRefreshesTheCardsWithoutBringingAWindowForward) {
  Shell shell;
  shell.ui.start();
  shell.events.clear();
  shell.notifications.post("dev.nurlo.confirmation.withdrawn", "");
  MainQueue::drain();
  EXPECT_EQ(shell.events, std::vector<std::string>{"refresh"});
  EXPECT_EQ(shell.ui.mainWindow(), nullptr);
}

TEST(AppUIWidget, StatusMenuIsRebuiltWhenItOpensAndTogglesTheStop) {
  Shell shell;
  QMenu& menu = *shell.ui.statusMenu();
  shell.ui.rebuildStatusMenu();
  auto titles = [&] {
    QStringList list;
    for (auto* action : menu.actions()) list << (action->isSeparator() ? "-" : action->text());
    return list;
  };
  EXPECT_EQ(titles(), (QStringList{"Ready", "-", "Open Nurlo", "Settings…", "Reload assistants", "-",
                                   "Emergency Stop", "-", "Exit"}));
  EXPECT_FALSE(menu.actions()[0]->isEnabled());
  EXPECT_EQ(menu.actions()[3]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));

  shell.service.statusValue = kit::AgentStatus::emergencyStopped;
  emit menu.aboutToShow();
  EXPECT_EQ(shell.events, (std::vector<std::string>{"refresh"}));
  EXPECT_EQ(titles()[0], "Emergency stopped");
  EXPECT_EQ(titles()[6], "Reset Emergency Stop");
  EXPECT_EQ(menu.actions()[6]->property("symbolName").toString(), "play.fill");

  shell.ui.toggleEmergencyStop();
  EXPECT_EQ(shell.service.calls, (std::vector<std::string>{"resume"}));
  shell.service.statusValue = kit::AgentStatus::ready;
  shell.ui.toggleEmergencyStop();
  EXPECT_EQ(shell.events, (std::vector<std::string>{"refresh", "emergency stop", "refresh"}));

  shell.ui.reloadMCPClients();
  EXPECT_EQ(shell.service.calls.back(), "reload");
  shell.ui.exitApplication();
  EXPECT_EQ(shell.events.back(), "terminate");
  EXPECT_FALSE(shell.monitoring);
}

TEST(AppUIWidget, TheStatusItemNeedsATray) {
  Shell shell;
  shell.ui.installStatusItem();
  EXPECT_EQ(shell.ui.statusItem() != nullptr, QSystemTrayIcon::isSystemTrayAvailable());
  EXPECT_FALSE(AppUI::appIcon().isNull());
  EXPECT_EQ(AppUI::statusIcon().availableSizes().value(0), QSize(18, 18));
}

}  // namespace
}  // namespace nurlo::ui
