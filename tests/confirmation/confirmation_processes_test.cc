// A worker process asks; this test process plays the application.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "config/server_config.h"
#include "confirmation/confirmation_service.h"
#include "confirmation/confirmation_test_support.h"
#include "confirmation/shared_confirmation_mailbox.h"
#include "security/emergency_stop.h"
#include "session/persistent_grants.h"
#include "support/file_io.h"
#include "support/iso8601.h"
#include "support/process_lifecycle.h"
#include "testing/forked_child.h"
#include "testing/manual_clock.h"
#include "testing/temp_dir.h"

namespace nurlo {
namespace {

using namespace std::chrono;
namespace Mailbox = SharedConfirmationMailbox;

constexpr int mailboxWasTouched = 100;

class ConfirmationProcessesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("HOME", home.path().c_str(), 1);
    setMode(ConfirmationMode::prompt);
  }
  static void setMode(ConfirmationMode mode) {
    updateActiveConfig([&](ServerConfig& config) { config.policy.confirmationMode = mode; });
  }

  // A worker that asks and exits with the answer it got.
  static std::unique_ptr<testing::ForkedChild> askingWorker(const ConfirmationRequest& request) {
    return std::make_unique<testing::ForkedChild>([request](testing::ForkedChild&) {
      return static_cast<int>(ConfirmationService::shared().request(request));
    });
  }

  // Waits, as the application woken by the notification would, until the
  // question shows up in the mailbox.
  static bool appears(const ConfirmationRequest& request) {
    for (int i = 0; i < 20'000; ++i) {
      if (FileIO::exists(Mailbox::requestPath(request.id))) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  testing::TempDir home;
};

TEST_F(ConfirmationProcessesTest, AnswerFileResumesTheWorkerWithThatChoice) {
  for (const char* choice : {"allowOnce", "deny", "allowSession", "persist"}) {
    auto request = testing::sampleRequest();
    request.grantToken = std::string("tool:set_value|app:") + choice;
    auto worker = askingWorker(request);
    ASSERT_TRUE(appears(request)) << choice;
    const auto listed = Mailbox::pending();
    ASSERT_EQ(listed.size(), 1u) << choice;
    EXPECT_EQ(listed[0].id, request.id);
    EXPECT_EQ(listed[0].why, request.why);
    EXPECT_EQ(listed[0].expiresAt, request.expiresAt);

    FileIO::writeAtomically(Mailbox::answerPath(request.id),
                            std::string(R"({"at":")") + Iso8601::format(system_clock::now()) +
                                R"(","choice":")" + choice + R"("})");
    EXPECT_EQ(worker->join(), static_cast<int>(*confirmationChoiceFrom(choice))) << choice;
    EXPECT_FALSE(FileIO::exists(Mailbox::requestPath(request.id))) << choice;
    EXPECT_FALSE(FileIO::exists(Mailbox::answerPath(request.id))) << choice;
    const bool persisted = FileIO::read(PersistentGrants::defaultPath()).value_or("").find(request.grantToken) !=
                           std::string::npos;
    EXPECT_EQ(persisted, std::string(choice) == "persist") << choice;
  }
}

TEST_F(ConfirmationProcessesTest, UnansweredQuestionExpires) {
  // Whichever applies, the expiry or (once it has passed) the configured
  // time-out, the wait is short.
  updateActiveConfig([](ServerConfig& config) { config.policy.confirmationTimeout = 1; });
  const auto request = testing::sampleRequest(2s);
  auto worker = askingWorker(request);
  ASSERT_TRUE(appears(request));
  EXPECT_EQ(worker->join(), static_cast<int>(ConfirmationChoice::expired));
  EXPECT_TRUE(std::filesystem::is_empty(Mailbox::folder()));
}

TEST_F(ConfirmationProcessesTest, ModesAllowAndDenyAnswerAtOnceWithoutTheMailbox) {
  for (auto [mode, expected] : {std::pair{ConfirmationMode::allow, ConfirmationChoice::allowOnce},
                                std::pair{ConfirmationMode::deny, ConfirmationChoice::deny}}) {
    const auto request = testing::sampleRequest();
    testing::ForkedChild worker([request, mode](testing::ForkedChild&) {
      setMode(mode);
      const auto choice = ConfirmationService::shared().request(request);
      return std::filesystem::exists(Mailbox::folder()) ? mailboxWasTouched : static_cast<int>(choice);
    });
    EXPECT_EQ(worker.join(), static_cast<int>(expected)) << toString(mode);
  }
}

TEST_F(ConfirmationProcessesTest, StopTrippedElsewhereEndsTheWorkersWait) {
  const auto request = testing::sampleRequest();
  testing::ForkedChild worker([request](testing::ForkedChild&) {
    const auto choice = ConfirmationService::shared().request(request);
    // The worker trips its own stop as well, reason "confirmation dialog".
    return EmergencyStop::shared().trippedAt() ? static_cast<int>(choice) : 0;
  });
  ASSERT_TRUE(appears(request));
  EmergencyStop application;
  ::testing::internal::CaptureStderr();
  application.trip("native app");
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(worker.join(), static_cast<int>(ConfirmationChoice::emergencyStop));
  EXPECT_FALSE(FileIO::exists(Mailbox::requestPath(request.id)));
}

// A call that reaches its question once the worker has begun taking its
// questions back on its way out asks nothing: a question published then
// would stay in the mailbox after the worker ended. It ends as a withdrawn
// question does, with nobody asked and nothing waited for.
TEST_F(ConfirmationProcessesTest, AQuestionAskedOnceTheWorkerTakesItsQuestionsBackIsNeverPublished) {
  const auto request = testing::sampleRequest();
  testing::ForkedChild worker([request](testing::ForkedChild&) {
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, STDERR_FILENO);
    ConfirmationService::shared().withdrawAll();
    testing::ManualClock clock;
    bool published = false;
    clock.onSleep = [&](size_t) { published = published || FileIO::exists(Mailbox::requestPath(request.id)); };
    const ConfirmationChoice choice = ConfirmationService::shared().request(request, clock);
    if (published || !clock.sleeps.empty()) return mailboxWasTouched;
    return static_cast<int>(choice);
  });
  EXPECT_EQ(worker.join(), static_cast<int>(ConfirmationChoice::expired));
  EXPECT_FALSE(FileIO::exists(Mailbox::requestPath(request.id)));
}

// A worker ended as its question waits leaves none open: a stop signal has
// it take the question back on its way out; a kill, which it cannot see,
// leaves the file, but the listing leaves it out from the moment the worker
// is gone, before its parent has reaped it.
TEST_F(ConfirmationProcessesTest, AWorkerEndedAsItWaitsLeavesNoOpenQuestion) {
  struct Case {
    int signal;
    int status;
    bool fileStays;
  } cases[] = {{SIGTERM, 0, false}, {SIGKILL, -1, true}};
  for (const auto& c : cases) {
    const auto request = testing::sampleRequest();
    testing::ForkedChild worker([request](testing::ForkedChild&) {
      const int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, STDERR_FILENO);
      ProcessLifecycle::installSignalHandlers([](int) { ConfirmationService::shared().withdrawAll(); });
      return static_cast<int>(ConfirmationService::shared().request(request));
    });
    ASSERT_TRUE(appears(request)) << c.signal;
    ASSERT_EQ(Mailbox::pending().size(), 1u) << c.signal;
    ::kill(worker.pid(), c.signal);
    const std::string stat = "/proc/" + std::to_string(worker.pid()) + "/stat";
    for (int i = 0; i < 20'000 && FileIO::read(stat).value_or("").find(") Z ") == std::string::npos; ++i) {
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(Mailbox::pending().empty()) << c.signal;
    EXPECT_EQ(worker.join(), c.status) << c.signal;
    EXPECT_TRUE(Mailbox::pending().empty()) << c.signal;
    EXPECT_EQ(FileIO::exists(Mailbox::requestPath(request.id)), c.fileStays) << c.signal;
    FileIO::remove(Mailbox::requestPath(request.id));
  }
}

}  // namespace
}  // namespace nurlo
