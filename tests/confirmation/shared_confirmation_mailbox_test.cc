/*
 * Checks how a confirmation question and its answer pass through files in one folder. Publishing
 * writes the question, submitting puts an answer beside it, waiting polls for that answer until a
 * deadline, listing shows the questions still open, and finishing removes both files. The tests
 * play both sides in one process and often write the files by hand, to show which contents, names
 * and owners are accepted. Waits run on a manual clock that records each pause, while expiry times
 * and file ages are set against the system clock.
 */
#include "confirmation/shared_confirmation_mailbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "confirmation/confirmation_test_support.h"
#include "security/emergency_stop.h"
#include "session/process_identity.h"
#include "support/file_io.h"
#include "testing/child_process.h"
#include "testing/forked_child.h"
#include "testing/manual_clock.h"
#include "testing/temp_dir.h"

namespace nurlo {
namespace {

using namespace std::chrono;
using nlohmann::json;
namespace Mailbox = SharedConfirmationMailbox;

class MailboxTest : public ::testing::Test {
 protected:
  // The mailbox finds its folder through HOME, so this must run before any mailbox call; otherwise
  // the tests would work on the real user's files.
  void SetUp() override { ::setenv("HOME", home.path().c_str(), 1); }

  std::string folder() const { return home.file(".nurlo/runtime/confirmations"); }
  // Goes around submit, so that a test can store contents submit would not write.
  void writeAnswer(const std::string& id, const std::string& contents) {
    FileIO::writeAtomically(Mailbox::answerPath(id), contents);
  }
  // Takes a bare file name instead of deriving it from the id, so name and contents can disagree.
  // It also leaves out the asker keys that publish adds.
  void writeRequest(const std::string& name, const json& object) {
    FileIO::writeAtomically(folder() + "/" + name, object.dump());
  }

  testing::TempDir home;
  testing::ManualClock clock;
};

// The request is compared as exact text, which pins the key order (letter case ignored, so
// grantable precedes grantToken), the escaped slashes and whole-second UTC times.
TEST_F(MailboxTest, RequestFileLayout) {
  ConfirmationRequest request = testing::sampleRequest();
  request.id = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
  request.expiresAt = sys_days{2026y / December / 12} + 3h + 17min + 54s;
  Mailbox::publish(request);

  const std::string path = folder() + "/E621E1F8-C36C-495A-93FC-0C247A3E6E5F.json";
  // The asker, this process, comes first.
  EXPECT_EQ(FileIO::read(path),
            R"({"askerPid":)" + std::to_string(::getpid()) + R"(,"askerStartTime":)" +
                std::to_string(ProcessIdentity::startTime(::getpid()).value()) +
                R"(,"client":"Cursor","effect":"Types into a field","expiresAt":"2026-12-12T03:17:54Z",)"
                R"("fingerprint":"abc123","grantable":true,"grantToken":"tool:set_value|app:com.apple.notes",)"
                R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","isCode":false,"preview":"value: hello",)"
                R"("requiresHold":false,"reversible":true,"risk":"dataChanging","sessionID":"session-1",)"
                R"("target":"\/Applications\/Notes.app","title":"Allow set value?","tool":"set_value",)"
                R"("why":"Notes is protected"})");
  struct stat info {};
  ::stat(path.c_str(), &info);
  // The mask drops the file type bits. Questions can hold private previews, so both file and
  // folder must be closed to other users.
  EXPECT_EQ(info.st_mode & 0777, 0600);
  ::stat(folder().c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0700);

  Mailbox::submit(request.id, ConfirmationChoice::allowSession);
  auto answer = FileIO::read(Mailbox::answerPath(request.id));
  ASSERT_TRUE(answer);
  // The time of answering comes from the running clock, so just the text around it can be
  // compared.
  EXPECT_TRUE(answer->starts_with(R"({"at":")")) << *answer;
  EXPECT_TRUE(answer->ends_with(R"(Z","choice":"allowSession"})")) << *answer;
}

TEST_F(MailboxTest, AnsweredQuestionEndsTheWaitAtOnce) {
  const auto request = testing::sampleRequest();
  Mailbox::publish(request);
  EXPECT_EQ(Mailbox::pending(), std::vector<ConfirmationRequest>{request});

  Mailbox::submit(request.id, ConfirmationChoice::allowSession);
  EXPECT_TRUE(Mailbox::pending().empty()) << "an answered question is no longer listed";
  EXPECT_EQ(Mailbox::wait(request.id, 60, clock), ConfirmationChoice::allowSession);
  EXPECT_TRUE(clock.sleeps.empty()) << "the first read comes before any pause";

  Mailbox::finish(request.id);
  EXPECT_FALSE(FileIO::exists(Mailbox::requestPath(request.id)));
  EXPECT_FALSE(FileIO::exists(Mailbox::answerPath(request.id)));
}

TEST_F(MailboxTest, PublishingAgainRemovesAStaleAnswer) {
  const auto request = testing::sampleRequest();
  // The answer is written before its question exists. If publish left it there, the wait would
  // return allowOnce at its first read.
  Mailbox::submit(request.id, ConfirmationChoice::allowOnce);
  Mailbox::publish(request);
  EXPECT_EQ(Mailbox::wait(request.id, 0.3, clock), ConfirmationChoice::expired);
  // Pauses are 150 ms long, so a 0.3 s wait takes two of them before it expires.
  EXPECT_EQ(clock.sleeps.size(), 2u);
}

TEST_F(MailboxTest, AnswersThatDoNotCount) {
  // Each case plants a file that wait must ignore. The last field tells whether pending still
  // lists the question: a malformed answer of this user hides it, but a symlink or another user's
  // file does not, so neither can make a question vanish.
  struct Case {
    const char* name;
    std::function<void(const std::string& id)> write;
    bool hidesQuestion;  // an answer file of this user hides it, whatever it holds
  };
  std::vector<Case> cases = {
      {"unknown choice",
       [&](const std::string& id) { writeAnswer(id, R"({"at":"2026-01-01T00:00:00Z","choice":"maybe"})"); }, true},
      {"missing at", [&](const std::string& id) { writeAnswer(id, R"({"choice":"allowOnce"})"); }, true},
      {"not JSON", [&](const std::string& id) { writeAnswer(id, "allowOnce"); }, true},
      {"a symlink to an answer",
       [&](const std::string& id) {
         // The target holds a well-formed persist answer, so the link itself is the one ground for
         // refusing it.
         const std::string elsewhere = home.file("planted.answer");
         FileIO::writeAtomically(elsewhere, R"({"at":"2026-01-01T00:00:00Z","choice":"persist"})");
         std::filesystem::create_symlink(elsewhere, Mailbox::answerPath(id));
       },
       false},
  };
  if (::geteuid() == 0) {  // only root can hand a file to another user
    cases.push_back({"written by another user",
                     [&](const std::string& id) {
                       Mailbox::submit(id, ConfirmationChoice::allowOnce);
                       ASSERT_EQ(::lchown(Mailbox::answerPath(id).c_str(), 65534, 65534), 0);
                     },
                     false});
  }
  for (const auto& c : cases) {
    const auto request = testing::sampleRequest();
    Mailbox::publish(request);
    c.write(request.id);
    // The cases share one clock, so earlier pauses must be dropped before counting. A 0.6 s wait
    // at 150 ms a pause gives four.
    clock.sleeps.clear();
    EXPECT_EQ(Mailbox::wait(request.id, 0.6, clock), ConfirmationChoice::expired) << c.name;
    EXPECT_EQ(clock.sleeps.size(), 4u) << c.name << ": keeps polling to the deadline";
    EXPECT_EQ(Mailbox::pending().empty(), c.hidesQuestion) << c.name;
    // pending reads the whole folder, so a question left over from this case would spoil the next
    // case's check for an empty list.
    Mailbox::finish(request.id);
  }
}

TEST_F(MailboxTest, AnswerExpiredEndsTheWaitAtOnce) {
  const auto request = testing::sampleRequest();
  Mailbox::publish(request);
  Mailbox::submit(request.id, ConfirmationChoice::expired);
  // A timeout gives the same result, so the empty list of pauses below is what proves that the
  // answer was read.
  EXPECT_EQ(Mailbox::wait(request.id, 60, clock), ConfirmationChoice::expired);
  EXPECT_TRUE(clock.sleeps.empty());
}

// Both files are present at the first pass, so the result shows that the stop marker takes
// precedence over an answer that would allow the action.
TEST_F(MailboxTest, StopMarkerWinsOverAPresentAnswer) {
  const auto request = testing::sampleRequest();
  Mailbox::publish(request);
  Mailbox::submit(request.id, ConfirmationChoice::allowOnce);
  FileIO::writeAtomically(home.file(".nurlo/runtime/emergency-stop"), "");
  EXPECT_EQ(Mailbox::wait(request.id, 60, clock), ConfirmationChoice::emergencyStop);
  EXPECT_TRUE(clock.sleeps.empty());
}

TEST_F(MailboxTest, ShortTimeOutRunsOnePassOnePauseAndALastRead) {
  const auto request = testing::sampleRequest();
  Mailbox::publish(request);
  // The answer arrives during the pause, which at 150 ms already outlasts the 50 ms limit. It
  // still counts, because wait reads once more before giving up.
  clock.onSleep = [&](size_t) { Mailbox::submit(request.id, ConfirmationChoice::deny); };
  EXPECT_EQ(Mailbox::wait(request.id, 0.05, clock), ConfirmationChoice::deny);
  EXPECT_EQ(clock.sleeps, std::vector<Clock::Duration>{duration_cast<Clock::Duration>(150ms)});
}

TEST_F(MailboxTest, PendingListsOnlyOpenReadableRequests) {
  const auto now = system_clock::now();
  // Request files hold whole seconds, so expiries are built from the floored time. With now at
  // 12:00:00.7, expiringNow is due at 12:00:00 and is still listed, while past, due at 11:59:59,
  // is not.
  const auto second = floor<seconds>(now);
  auto later = testing::sampleRequest();
  later.expiresAt = second + 30s;
  auto sooner = testing::sampleRequest();
  sooner.expiresAt = second + 10s;
  auto expiringNow = testing::sampleRequest();
  expiringNow.expiresAt = second;
  auto past = testing::sampleRequest();
  past.expiresAt = second - 1s;
  auto answered = testing::sampleRequest();
  for (const auto& request : {later, sooner, expiringNow, past, answered}) Mailbox::publish(request);
  Mailbox::submit(answered.id, ConfirmationChoice::deny);

  // An unrecognised risk does not drop the question: it is listed and read as destructive, so a
  // newer writer's value is never shown as something milder.
  json unknownRisk = testing::sampleRequest();
  unknownRisk["risk"] = "catastrophic";
  writeRequest(unknownRisk["id"].get<std::string>() + ".json", unknownRisk);
  // A missing key, a value of the wrong type and an id that is not a UUID each make a request
  // unreadable, and it is left out without disturbing the others.
  json noWhy = testing::sampleRequest();
  noWhy.erase("why");
  writeRequest(noWhy["id"].get<std::string>() + ".json", noWhy);
  json grantableText = testing::sampleRequest();
  grantableText["grantable"] = "true";
  writeRequest(grantableText["id"].get<std::string>() + ".json", grantableText);
  json notAUUID = testing::sampleRequest();
  notAUUID["id"] = "../../grants";
  writeRequest("stray.json", notAUUID);
  // Unknown keys are tolerated. The distant expiry makes this one sort last.
  json extraKey = testing::sampleRequest();
  extraKey["color"] = "blue";
  extraKey["expiresAt"] = "2099-01-01T00:00:00Z";
  writeRequest(extraKey["id"].get<std::string>() + ".json", extraKey);
  json beyondTheClock = testing::sampleRequest();
  // A 64-bit count of nanoseconds since 1970 runs out in April 2262, so converting this date would
  // overflow.
  beyondTheClock["expiresAt"] = "2263-01-01T00:00:00Z";  // no time point holds it
  writeRequest(beyondTheClock["id"].get<std::string>() + ".json", beyondTheClock);
  // The contents are a valid request, so the file name is what keeps it out.
  writeRequest("notes.json.bak", testing::sampleRequest());

  const auto open = Mailbox::pending(now);
  std::vector<std::string> ids;
  for (const auto& request : open) ids.push_back(request.id);
  const std::string unknownRiskID = unknownRisk["id"];
  // Soonest expiry first; the unknown-risk request expires 60 s ahead.
  EXPECT_EQ(ids, (std::vector<std::string>{expiringNow.id, sooner.id, later.id, unknownRiskID,
                                           extraKey["id"].get<std::string>()}));
  ASSERT_EQ(open.size(), 5u);
  EXPECT_EQ(open[3].risk, RiskLevel::destructive);
  EXPECT_EQ(open[2].target, "/Applications/Notes.app");
  EXPECT_EQ(open[2].risk, RiskLevel::dataChanging);
}

// A question whose asker has ended waits for nobody: it is left out of the
// listing (and named as abandoned) however the asker went, while one whose
// asker may still run stays.
TEST_F(MailboxTest, QuestionsOfEndedAskersAreLeftOut) {
  // The child exits at once but stays a zombie until it is joined. Its process id still exists
  // then, so finding the id in use does not prove that the asker runs.
  testing::ForkedChild zombie([](testing::ForkedChild&) { return 0; });
  const std::string zombieStat = "/proc/" + std::to_string(zombie.pid()) + "/stat";
  // In the stat file the state follows the parenthesis closing the command name. The bound stops
  // the loop after roughly ten seconds if the child never gets there.
  for (int i = 0; i < 10'000 && FileIO::read(zombieStat).value_or("").find(") Z ") == std::string::npos; ++i) {
    std::this_thread::sleep_for(1ms);
  }
  const auto self = static_cast<uint64_t>(::getpid());
  const auto started = ProcessIdentity::startTime(::getpid());
  ASSERT_TRUE(started);
  // A process id can be reused, so the recorded start time must match too: this process's id with
  // a start one tick earlier means an asker that has ended. Where the id or start time is missing,
  // or the id is impossible, the question stays open, since nothing shows that its asker is gone.
  struct Case {
    const char* asker;
    json keys;
    bool open;
  } cases[] = {
      {"this process", {{"askerPid", self}, {"askerStartTime", *started}}, true},
      {"this process, its start not known", {{"askerPid", self}}, true},
      {"a writer that named no asker", json::object(), true},
      {"an id no process could have", {{"askerPid", -3}}, true},
      {"an ended and reaped process", {{"askerPid", testing::ChildProcess::deadPid()}}, false},
      {"a zombie",
       {{"askerPid", zombie.pid()}, {"askerStartTime", ProcessIdentity::startTime(zombie.pid()).value_or(0)}},
       false},
      {"the id given to a later process", {{"askerPid", self}, {"askerStartTime", *started - 1}}, false},
  };
  std::vector<std::string> open, abandoned;
  for (const auto& c : cases) {
    json request = testing::sampleRequest();
    request.update(c.keys);
    // Written by hand because publish would name this process as the asker.
    writeRequest(request["id"].get<std::string>() + ".json", request);
    (c.open ? open : abandoned).push_back(request["id"]);
  }
  std::vector<std::string> listed;
  for (const auto& request : Mailbox::pending()) listed.push_back(request.id);
  std::ranges::sort(open);
  std::ranges::sort(listed);
  EXPECT_EQ(listed, open);
  auto named = Mailbox::abandoned();
  std::ranges::sort(named);
  std::ranges::sort(abandoned);
  EXPECT_EQ(named, abandoned);
  // Joining comes last, since it reaps the child and would turn the zombie case into a second
  // reaped one.
  EXPECT_EQ(zombie.join(), 0);
}

TEST_F(MailboxTest, SweepRemovesFilesOlderThanAnHour) {
  FileIO::ensureDirectory(folder());
  // The write must come first, because it would set a fresh modification time. Ages of 3700 and
  // 3500 s lie 100 s either side of the hour, so a slow run does not change the outcome.
  const auto setAge = [&](const std::string& name, seconds age) {
    FileIO::writeAtomically(folder() + "/" + name, "x");
    const auto when = system_clock::now() - age;
    const timespec times[2] = {{system_clock::to_time_t(when), 0}, {system_clock::to_time_t(when), 0}};
    ::utimensat(AT_FDCWD, (folder() + "/" + name).c_str(), times, AT_SYMLINK_NOFOLLOW);
  };
  setAge("old.answer", 3700s);
  setAge("old.txt", 3700s);
  setAge("young.answer", 3500s);
  // Called for its side effect: listing sweeps the folder, whatever the files' extensions.
  // Publishing does so too, as the last check shows.
  Mailbox::pending();
  EXPECT_FALSE(FileIO::exists(folder() + "/old.answer"));
  EXPECT_FALSE(FileIO::exists(folder() + "/old.txt"));
  EXPECT_TRUE(FileIO::exists(folder() + "/young.answer"));

  setAge("old.json", 4000s);
  Mailbox::publish(testing::sampleRequest());
  EXPECT_FALSE(FileIO::exists(folder() + "/old.json"));
}

TEST_F(MailboxTest, IdsThatAreNotUUIDsNameNoFile) {
  // Joined to the folder unchecked, this id would climb two levels and write .nurlo/grants.answer.
  // The folder's absence afterwards shows that submit refused before creating anything.
  Mailbox::submit("../../grants", ConfirmationChoice::persist);
  Mailbox::finish("../emergency-stop");
  EXPECT_FALSE(FileIO::exists(home.file(".nurlo/grants.answer")));
  EXPECT_FALSE(FileIO::exists(folder()));
  // Either case of a UUID names the same files.
  EXPECT_EQ(Mailbox::answerPath("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"),
            folder() + "/E621E1F8-C36C-495A-93FC-0C247A3E6E5F.answer");
}

}  // namespace
}  // namespace nurlo
