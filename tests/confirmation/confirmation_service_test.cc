/*
 * Puts questions to the confirmation service in a temporary home folder, on a simulated desktop,
 * and checks the choice returned, the files left in the mailbox, the grants and the notices. Most
 * tests use a manual clock whose sleep hook plays the user: it writes the answer during the
 * service's first pause, and the service picks it up when it looks again. The tests that play the
 * application activate the UI broker instead and act from a second thread in real time. The
 * service, broker, session manager and active configuration are process-wide, so each test sets
 * the state it relies on before it asks.
 */
#include "confirmation/confirmation_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include "confirmation/confirmation_attention.h"
#include "confirmation/confirmation_test_support.h"
#include "confirmation/confirmation_ui_broker.h"
#include "confirmation/shared_confirmation_mailbox.h"
#include "support/main_queue.h"
#include "session/runtime_store.h"
#include "security/emergency_stop.h"
#include "config/server_config.h"
#include "platform/platform.h"
#include "platform/simulated/simulated_desktop.h"
#include "platform/system_clock.h"
#include "session/persistent_grants.h"
#include "session/session_manager.h"
#include "support/file_io.h"
#include "support/worker_pool.h"
#include "testing/manual_clock.h"
#include "testing/temp_dir.h"

namespace nurlo {
namespace {

using namespace std::chrono;
namespace Mailbox = SharedConfirmationMailbox;

// Plays a tool call's part for a question asked on a pool's thread: whoever
// it is asked for goes when the test says.
struct GoneAsker final : WorkerPool::Steps {
  void aside() override {}
  void back() override {}
  // Each token shares its state with `gone`, so a stop requested before the service fetches the
  // token is seen as well as one requested while it waits.
  std::stop_token askerGone() override { return gone.get_token(); }
  std::stop_source gone;
};

// Asks on a thread of a pool of its own, as a tool call does.
ConfirmationService::Outcome askOnAPoolThread(const ConfirmationRequest& request, Clock& clock, GoneAsker& steps) {
  WorkerPool pool(1, 1, 1);
  std::promise<ConfirmationService::Outcome> asked;
  pool.post([&] {
    WorkerPool::JobSteps told(steps);
    asked.set_value(ConfirmationService::shared().ask(request, clock));
  });
  return asked.get_future().get();
}

class ConfirmationServiceTest : public ::testing::Test {
 protected:
  // HOME has to point at the temporary folder before the first question, because the mailbox, the
  // stop marker and the persistent grants are all looked up from it.
  void SetUp() override {
    ::setenv("HOME", home.path().c_str(), 1);
    setMode(ConfirmationMode::prompt);
    desktop->addObserver(ConfirmationAttention::notificationName,
                         [this](const std::string&, const std::string& object) {
                           ++announcements;
                           EXPECT_EQ(object, "");
                         });
  }

  // Replaces both settings at each call: a call that names only the mode also puts the time-out
  // back to 60 seconds.
  static void setMode(ConfirmationMode mode, double timeout = 60) {
    updateActiveConfig([&](ServerConfig& config) {
      config.policy.confirmationMode = mode;
      config.policy.confirmationTimeout = timeout;
    });
  }

  // Answers as the application would, at the worker's first pause.
  void answerAtFirstPoll(const ConfirmationRequest& request, ConfirmationChoice choice) {
    // The clock's list of sleeps grows over the whole test, so the hook counts from where it
    // stands now: after one earlier question that paused once, `first` is 2. The request and
    // choice are copied because the hook stays on the clock after this function returns.
    clock.onSleep = [this, request, choice, first = clock.sleeps.size() + 1](size_t count) {
      if (count != first) return;
      // Both lists are taken before the answer is written, while the question is certain to be
      // open.
      seenWhileWaiting = ConfirmationService::shared().pending();
      listedInMailbox = Mailbox::pending();
      Mailbox::submit(request.id, choice);
    };
  }

  // Lists every entry, not just requests, so a leftover answer file shows up too. The folder may
  // not have been made yet; that counts as empty, where the directory iterator would throw.
  std::vector<std::string> folderEntries() {
    std::vector<std::string> names;
    if (!std::filesystem::exists(Mailbox::folder())) return names;
    for (const auto& entry : std::filesystem::directory_iterator(Mailbox::folder())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  testing::TempDir home;
  std::shared_ptr<SimulatedDesktop> desktop = SimulatedDesktop::makeDefault();
  // Has to come after `desktop`, which it is initialised from. Members are destroyed in reverse
  // order, so the scoped platform goes before the fixture lets go of the desktop.
  ScopedPlatform scoped{desktop};
  int announcements = 0;
  testing::ManualClock clock;
  // Filled only by the hook of `answerAtFirstPoll`. Finding the request here therefore also proves
  // that the service paused and the hook ran.
  std::vector<ConfirmationRequest> seenWhileWaiting;
  std::vector<ConfirmationRequest> listedInMailbox;
};

// Neither mode puts a question: allow comes back as `allowOnce`, the choice that lasts for one
// call, and an empty list of sleeps shows that nothing was polled.
TEST_F(ConfirmationServiceTest, ModesDenyAndAllowAnswerAtOnce) {
  for (auto [mode, expected] : {std::pair{ConfirmationMode::deny, ConfirmationChoice::deny},
                                std::pair{ConfirmationMode::allow, ConfirmationChoice::allowOnce}}) {
    setMode(mode);
    const auto request = testing::sampleRequest();
    EXPECT_EQ(ConfirmationService::shared().request(request, clock), expected);
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_FALSE(std::filesystem::exists(Mailbox::folder())) << "no mailbox file";
    EXPECT_TRUE(ConfirmationService::shared().pending().empty());
    EXPECT_TRUE(SessionManager::shared().grantTokens(request.sessionID).empty());
  }
  EXPECT_EQ(announcements, 0) << "nobody is asked";
}

TEST_F(ConfirmationServiceTest, WorkerWaitsForTheAnswerAndCleansUp) {
  const auto request = testing::sampleRequest();
  answerAtFirstPoll(request, ConfirmationChoice::allowOnce);
  EXPECT_EQ(ConfirmationService::shared().request(request, clock), ConfirmationChoice::allowOnce);
  EXPECT_EQ(seenWhileWaiting, std::vector<ConfirmationRequest>{request});
  EXPECT_EQ(listedInMailbox, std::vector<ConfirmationRequest>{request});
  EXPECT_EQ(announcements, 1);
  EXPECT_TRUE(ConfirmationService::shared().pending().empty());
  EXPECT_TRUE(folderEntries().empty()) << "neither the request nor the answer file remains";

  // The runtime store copies its list from the service.
  RuntimeStore::shared().noteConfirmationsChanged();
  // Runs the work queued for the main thread here, so that the refresh is done before the state is
  // read.
  MainQueue::drain();
  EXPECT_TRUE(RuntimeStore::shared().state().pendingConfirmations.empty());
}

TEST_F(ConfirmationServiceTest, TheApplicationIsToldAsSoonAsAWorkersQuestionCloses) {
  // Each notice comes once the question has left the mailbox, so the refresh
  // it causes takes the card down.
  std::vector<size_t> openAtNotice;
  desktop->addObserver(ConfirmationAttention::withdrawnName, [&](const std::string&, const std::string&) {
    openAtNotice.push_back(Mailbox::pending().size());
  });
  const auto answered = testing::sampleRequest();
  answerAtFirstPoll(answered, ConfirmationChoice::allowOnce);
  EXPECT_EQ(ConfirmationService::shared().request(answered, clock), ConfirmationChoice::allowOnce);
  // The second question is already past its expiry, so the configured second is what ends it. It
  // gets a clock of its own, without the answering hook, so that nobody replies.
  setMode(ConfirmationMode::prompt, 1);
  testing::ManualClock expiring;
  EXPECT_EQ(ConfirmationService::shared().request(testing::sampleRequest(-5s), expiring), ConfirmationChoice::expired);
  // Two entries mean one notice for the answered question and one for the expired one; a zero
  // means that the mailbox was already empty when the notice came.
  EXPECT_EQ(openAtNotice, (std::vector<size_t>{0, 0}));
}

// The wait ends at a poll, so it can overshoot the time-out by up to one pause of 150 ms. With 2 s
// configured, 13 pauses make 1950 ms, which is too early, and the 14th ends at 2100 ms, inside the
// range from 2 s to 2150 ms. With 3 s left, the sample's expiry is rounded down to a whole second,
// so as little as 2 s may remain.
TEST_F(ConfirmationServiceTest, TimeOutComesFromTheExpiryOrTheConfiguration) {
  struct Case {
    const char* name;
    system_clock::duration expiresIn;
    double configured;
    Clock::Duration atLeast;
    Clock::Duration below;
  };
  const Case cases[] = {
      {"expiry already past: the configured time-out", -5s, 2, 2s, 2150ms},
      {"a few seconds left", 3s, 60, 2s, 3150ms},
      {"never under 0.05 s: one pause", -5s, 0.01, 150ms, 151ms},
  };
  for (const auto& c : cases) {
    setMode(ConfirmationMode::prompt, c.configured);
    // A new clock for each case makes `elapsed` measure that one wait.
    testing::ManualClock fresh;
    EXPECT_EQ(ConfirmationService::shared().request(testing::sampleRequest(c.expiresIn), fresh),
              ConfirmationChoice::expired)
        << c.name;
    EXPECT_GE(fresh.elapsed(), c.atLeast) << c.name;
    EXPECT_LT(fresh.elapsed(), c.below) << c.name;
  }
  EXPECT_TRUE(folderEntries().empty());
}

TEST_F(ConfirmationServiceTest, GrantsFollowTheAnswer) {
  struct Case {
    const char* name;
    ConfirmationChoice choice;
    bool grantable;
    // Differs in each case, because all of them share one session and one grants file: a token
    // granted earlier would otherwise be found again in a later case.
    std::string token;
    bool sessionGrant;
    bool persistentGrant;
  };
  const std::vector<Case> cases = {
      {"allow for the session", ConfirmationChoice::allowSession, true, "tool:set_value|app:a", true, false},
      {"persist", ConfirmationChoice::persist, true, "tool:set_value|app:b", true, true},
      {"allow once", ConfirmationChoice::allowOnce, true, "tool:set_value|app:c", false, false},
      {"not grantable", ConfirmationChoice::allowSession, false, "tool:set_value|app:d", false, false},
      {"persist, not grantable", ConfirmationChoice::persist, false, "tool:set_value|app:e", false, false},
      {"once token", ConfirmationChoice::persist, true, "once:1234", false, false},
  };
  const auto session = SessionManager::shared().start("Cursor");
  for (const auto& c : cases) {
    auto request = testing::sampleRequest();
    request.sessionID = session->id;
    request.grantable = c.grantable;
    request.grantToken = c.token;
    answerAtFirstPoll(request, c.choice);
    // The user's choice is returned as given even where no grant is kept: persist on a request
    // that is not grantable still comes back as persist.
    EXPECT_EQ(ConfirmationService::shared().request(request, clock), c.choice) << c.name;
    const auto tokens = SessionManager::shared().grantTokens(session->id);
    EXPECT_EQ(std::find(tokens.begin(), tokens.end(), c.token) != tokens.end(), c.sessionGrant) << c.name;
    // A grants file that cannot be read counts as holding no token, as before anything has been
    // persisted.
    const auto file = FileIO::read(PersistentGrants::defaultPath()).value_or("");
    EXPECT_EQ(file.find(c.token) != std::string::npos, c.persistentGrant) << c.name;
  }
}

TEST_F(ConfirmationServiceTest, EmergencyStopAnswerTripsTheStop) {
  const auto request = testing::sampleRequest();
  answerAtFirstPoll(request, ConfirmationChoice::emergencyStop);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ConfirmationService::shared().request(request, clock), ConfirmationChoice::emergencyStop);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Emergency stop is ON (confirmation dialog)"),
            std::string::npos);
  // The stop has two sides, both checked: the shared one, which other processes can see, and the
  // one held in this process.
  EXPECT_TRUE(SharedRuntimeControl::emergencyStopActive());
  EXPECT_TRUE(EmergencyStop::shared().trippedAt()) << "this process's own stop";
  EXPECT_TRUE(folderEntries().empty());
}

TEST_F(ConfirmationServiceTest, StopAlreadyOnEndsTheWaitAndTripsOwnStop) {
  // Puts the shared marker in place without touching this process's own stop, as another process
  // would. No answering hook is set, so the choice can only come from the marker.
  FileIO::writeAtomically(SharedRuntimeControl::emergencyStopMarkerPath(), "");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ConfirmationService::shared().request(testing::sampleRequest(), clock),
            ConfirmationChoice::emergencyStop);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("(keyboard shortcut or Nurlo app, while a question waited)"),
            std::string::npos)
      << "nobody answered in the dialog";
  EXPECT_TRUE(EmergencyStop::shared().trippedAt());
}

// Nobody is left to take the answer to a question whose asker has gone: it
// is withdrawn, or never put, and nothing is done whatever answer comes.
TEST_F(ConfirmationServiceTest, AQuestionWhoseAskerHasGoneIsWithdrawnWhateverAnswerComes) {
  struct Case {
    const char* name;
    bool goneBeforeAsking;
    std::optional<ConfirmationChoice> answer;  // written at the first poll
    bool goneAtFirstPoll;
    bool withdrawn;
  };
  const Case cases[] = {
      {"gone before it is asked", true, std::nullopt, false, true},
      {"gone as it waits", false, std::nullopt, true, true},
      {"gone as the answer comes", false, ConfirmationChoice::allowSession, true, true},
      {"still there", false, ConfirmationChoice::allowSession, false, false},
  };
  const auto session = SessionManager::shared().start("Cursor");
  for (const auto& c : cases) {
    auto request = testing::sampleRequest();
    request.sessionID = session->id;
    // Named after the case because the session is shared: each case looks for its own token only.
    request.grantToken = std::string("tool:set_value|app:") + c.name;
    GoneAsker asker;
    if (c.goneBeforeAsking) asker.gone.request_stop();
    testing::ManualClock waiting;
    waiting.onSleep = [&](size_t count) {
      if (count != 1) return;
      // Both happen within one pause, so the service finds the answer and the asker's leaving
      // together. In the third case the leaving wins: the choice is `expired`, and `allowSession`
      // appears only in `answerAfterGone`.
      if (c.answer) Mailbox::submit(request.id, *c.answer);
      if (c.goneAtFirstPoll) asker.gone.request_stop();
    };
    const int before = announcements;
    const auto outcome = askOnAPoolThread(request, waiting, asker);
    EXPECT_EQ(outcome.choice, c.withdrawn ? ConfirmationChoice::expired : ConfirmationChoice::allowSession) << c.name;
    EXPECT_EQ(outcome.askerGone, c.withdrawn) << c.name;
    // An answer the asker had not read when it saw its client go is kept
    // for the record, never acted on.
    EXPECT_EQ(outcome.answerAfterGone, c.withdrawn ? c.answer : std::nullopt) << c.name;
    // Counted as a difference, since the fixture's counter runs on over the cases. An asker gone
    // beforehand causes no announcement; one that leaves during the wait has already caused one.
    EXPECT_EQ(announcements - before, c.goneBeforeAsking ? 0 : 1) << c.name << ": put to the user";
    EXPECT_TRUE(folderEntries().empty()) << c.name;
    EXPECT_TRUE(ConfirmationService::shared().pending().empty()) << c.name;
    const auto tokens = SessionManager::shared().grantTokens(session->id);
    EXPECT_EQ(std::find(tokens.begin(), tokens.end(), request.grantToken) != tokens.end(), !c.withdrawn) << c.name;
  }
}

TEST_F(ConfirmationServiceTest, ApplicationAnswersInItsOwnWindow) {
  ConfirmationUIBroker::shared().activate();
  const auto request = testing::sampleRequest();
  std::atomic<bool> answered = false;
  std::thread application([&] {
    // The bridge writes the answer, then resumes the in-app waiter; an answer
    // given before the waiter has parked reaches nobody, so the user "clicks"
    // until it lands.
    while (!answered) {
      Mailbox::submit(request.id, ConfirmationChoice::allowSession);
      ConfirmationUIBroker::shared().resume(request.id, ConfirmationChoice::allowSession);
      std::this_thread::sleep_for(1ms);
    }
  });
  // The answer comes from another thread, so the wait has to take real time; a manual clock could
  // run through the time-out before that thread gets its turn.
  SystemClock realClock;
  EXPECT_EQ(ConfirmationService::shared().request(request, realClock), ConfirmationChoice::allowSession);
  // The clicking thread has to be stopped and joined before `finish`; otherwise it could write one
  // more answer after the clean-up and leave a file in the folder.
  answered = true;
  application.join();
  Mailbox::finish(request.id);  // a late answer written after the wait ended
  EXPECT_TRUE(folderEntries().empty());
}

// A question the mailbox cannot take reaches no worker's user: the worker is
// told so at once, with nothing announced and nothing waited out. The
// application asks its own questions in its window, taken or not.
TEST_F(ConfirmationServiceTest, AQuestionTheMailboxCannotTakeIsAskedOnlyWhereItCanBeSeen) {
  struct Case {
    const char* at;  // under ~/.nurlo
    bool loop;       // a link that leads round in a loop, else a file
    const char* why;
  };
  const Case cases[] = {
      {"runtime/confirmations", false, "~/.nurlo/runtime/confirmations is a file, not a folder"},
      {"runtime/confirmations", true, "~/.nurlo/runtime/confirmations is a symbolic link that leads round in a loop"},
      {"runtime", false, "~/.nurlo/runtime is a file, not a folder"},
  };
  for (const Case& c : cases) {
    for (const bool application : {false, true}) {
      const std::string label = std::string(c.at) + (c.loop ? " loop" : " file") + (application ? " app" : " worker");
      const std::filesystem::path broken = home.file(".nurlo/" + std::string(c.at));
      // Clears what the round before put in the way. A symbolic link is removed itself, not
      // followed, so the loop does no harm here.
      std::filesystem::remove_all(home.file(".nurlo"));
      std::filesystem::create_directories(broken.parent_path());
      // The link names itself as its target, so resolving the path never arrives at a folder.
      if (c.loop) std::filesystem::create_symlink(broken, broken);
      else std::ofstream(broken) << "in the way\n";
      const auto request = testing::sampleRequest();
      const int before = announcements;
      if (!application) {
        // Makes this round a worker's, whatever an earlier round or test left the shared broker
        // set to.
        ConfirmationUIBroker::shared().deactivate();
        testing::ManualClock waiting;
        const auto outcome = ConfirmationService::shared().ask(request, waiting);
        // Stops the test on failure, because the next line reads through `unput`.
        ASSERT_TRUE(outcome.unput) << label;
        EXPECT_EQ(outcome.unput->why, c.why) << label;
        EXPECT_TRUE(waiting.sleeps.empty()) << label << ": nothing waited out";
        EXPECT_EQ(announcements, before) << label;
        EXPECT_TRUE(ConfirmationService::shared().pending().empty()) << label;
        continue;
      }
      ConfirmationUIBroker::shared().activate();
      std::atomic<bool> answered = false;
      std::thread user([&] {
        while (!answered) {
          // Only the broker is used, as the broken mailbox could not hold an answer. It is
          // repeated because a resume before the waiter has parked is lost.
          ConfirmationUIBroker::shared().resume(request.id, ConfirmationChoice::allowOnce);
          std::this_thread::sleep_for(1ms);
        }
      });
      SystemClock realClock;
      const auto outcome = ConfirmationService::shared().ask(request, realClock);
      answered = true;
      user.join();
      ConfirmationUIBroker::shared().deactivate();
      EXPECT_FALSE(outcome.unput) << label;
      EXPECT_EQ(outcome.choice, ConfirmationChoice::allowOnce) << label;
    }
  }
}

// In the application, a listener client's question whose client has gone
// leaves the application's list of questions, and the user's answer, given
// after, does nothing.
TEST_F(ConfirmationServiceTest, AnInAppQuestionWhoseAskerHasGoneLeavesTheApplication) {
  ConfirmationUIBroker::shared().activate();
  auto request = testing::sampleRequest();
  const auto session = SessionManager::shared().start("Cursor");
  request.sessionID = session->id;
  GoneAsker asker;
  // Leaves only once the question is in the mailbox, so the test covers an asker lost during the
  // wait, not one gone before asking.
  std::thread client([&] {
    while (Mailbox::pending().empty()) std::this_thread::sleep_for(1ms);
    asker.gone.request_stop();
  });
  SystemClock realClock;
  const auto outcome = askOnAPoolThread(request, realClock, asker);
  client.join();
  EXPECT_EQ(outcome.choice, ConfirmationChoice::expired);
  EXPECT_TRUE(outcome.askerGone);
  MainQueue::drain();
  EXPECT_TRUE(RuntimeStore::shared().state().pendingConfirmations.empty());
  // The late answer takes both routes, file and broker, and neither may give the session a grant.
  // The file written here is what `finish` clears away below.
  Mailbox::submit(request.id, ConfirmationChoice::allowSession);
  ConfirmationUIBroker::shared().resume(request.id, ConfirmationChoice::allowSession);
  EXPECT_TRUE(SessionManager::shared().grantTokens(session->id).empty());
  Mailbox::finish(request.id);
  EXPECT_TRUE(folderEntries().empty());
}

}  // namespace
}  // namespace nurlo
