/*
 * Checks the marker files by which running servers are found: how their content is written and
 * read, how a listing keeps live processes and sweeps stale files, and who gets SIGTERM for a
 * reload or an emergency stop. The process id that counts is the one in the file name; the content
 * adds the client's name and the role. Tests of listing and signalling use real child processes,
 * since whether a process lives and which program it runs decide the outcome. The target filter
 * and the message texts are tested on plain values.
 */
#include "session/runtime_presence.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "support/file_io.h"
#include "support/user_paths.h"
#include "testing/child_process.h"
#include "testing/forked_child.h"
#include "testing/process_readings.h"
#include "testing/scoped_home.h"
#include "testing/temp_dir.h"

namespace nurlo::RuntimePresence {
namespace {

using testing::ChildProcess;

std::string markerName(pid_t pid) { return "server-" + std::to_string(pid); }

// A failed ASSERT returns from this helper alone: the test is marked as failed but carries on
// without the entry.
void writeEntry(const testing::TempDir& folder, const std::string& name, const std::string& content) {
  ASSERT_TRUE(FileIO::writeAtomically(folder.file(name), content)) << name;
}

std::vector<std::string> entries(const testing::TempDir& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is read in no fixed order, so names are sorted here, and callers sort the names
  // they expect.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RuntimePresence, MarkerContentRoundTrips) {
  // Keys come out in alphabetical order, a slash is escaped, and a field that was not set leaves
  // no key behind.
  EXPECT_EQ(encode({812, "Cursor"}), R"({"clientName":"Cursor","pid":812})");
  EXPECT_EQ(encode({812, std::nullopt}), R"({"pid":812})");
  EXPECT_EQ(encode({812, "a/b"}), R"({"clientName":"a\/b","pid":812})");
  EXPECT_EQ(encode({.pid = 812, .role = Role::application}), R"({"pid":812,"role":"app"})");
  EXPECT_EQ(encode({812, "Cursor", Role::stdio}), R"({"clientName":"Cursor","pid":812,"role":"stdio"})");
  EXPECT_EQ(encode({.pid = 812, .role = Role::http}), R"({"pid":812,"role":"http"})");
  EXPECT_EQ(encode({.pid = 812, .role = Role::application, .windows = false}),
            R"({"pid":812,"role":"app","windows":false})");

  struct Case {
    std::string content;
    // nullopt where decode must refuse the content as a whole.
    std::optional<Server> expected;
  };
  // A missing or ill-typed pid, or a clientName that is no string, voids the marker, while an
  // unknown role or an ill-typed windows is just ignored: role "helper" gives the same Server as
  // no role. 4294967296 is 2^32, which cut to 32 bits would turn into process 0. An empty
  // clientName stays distinct from a missing one, and unknown keys such as "future" do no harm.
  const Case cases[] = {
      {R"({"pid":99})", Server{99, std::nullopt}},
      {R"({"clientName":"a\/b","pid":7,"future":[1]})", Server{7, "a/b"}},
      {R"({"pid":7,"clientName":""})", Server{7, ""}},
      {R"({"pid":7,"role":"app"})", Server{.pid = 7, .role = Role::application}},
      {R"({"pid":7,"role":"app","windows":false})", Server{.pid = 7, .role = Role::application, .windows = false}},
      {R"({"pid":7,"role":"app","windows":"no"})", Server{.pid = 7, .role = Role::application}},
      {R"({"pid":7,"role":"stdio","clientName":"c"})", Server{7, "c", Role::stdio}},
      {R"({"pid":7,"role":"http"})", Server{.pid = 7, .role = Role::http}},
      {R"({"pid":7,"role":"helper"})", Server{7, std::nullopt}},
      {R"({"pid":7,"role":3})", Server{7, std::nullopt}},
      {R"({"clientName":"x"})", std::nullopt},
      {R"({"pid":"7"})", std::nullopt},
      {R"({"pid":7.5})", std::nullopt},
      {R"({"pid":4294967296})", std::nullopt},
      {R"({"pid":7,"clientName":3})", std::nullopt},
      {R"([7])", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.content), c.expected) << c.content;
}

TEST(RuntimePresence, ListingKeepsLiveMarkersAndSweepsTheRest) {
  testing::TempDir folder;
  ChildProcess live = ChildProcess::idleFork();
  const pid_t self = ::getpid();
  // The content claims process 99, yet the listing must give our own id, taken from the file name.
  writeEntry(folder, markerName(self), R"({"pid":99,"clientName":"Self"})");
  // A live process whose marker can't be decoded is still listed, with neither name nor role.
  writeEntry(folder, markerName(live.pid()), "not json");
  // No id, letters, trailing letters, zero, a negative id, init, a number too large for a process
  // id, and a process that has ended. The well-formed content does not save them.
  for (const std::string& junk : std::vector<std::string>{"server-", "server-abc", "server-12x", "server-0", "server--1", "server-1",
                                 "server-99999999999", markerName(ChildProcess::deadPid())}) {
    writeEntry(folder, junk, R"({"pid":5})");
  }
  // A marker being written sits under a temporary name until it is renamed
  // into place: another process listing the folder then must not take it away.
  const std::string beingWritten = markerName(live.pid()) + ".tmp-" + std::to_string(live.pid()) + "-42";
  writeEntry(folder, beingWritten, R"({"pid":5})");
  // The id after ".tmp-" is that of a process that has ended, so nobody is left to rename this
  // file into place, and it is swept.
  writeEntry(folder, markerName(7) + ".tmp-" + std::to_string(ChildProcess::deadPid()) + "-7", R"({"pid":5})");
  // Neither this file nor the folder below is named like a marker, so the sweep must pass them by.
  writeEntry(folder, "emergency-stop", "");
  ASSERT_TRUE(FileIO::ensureDirectory(folder.file("confirmations")));

  auto servers = runningServers(folder.path());
  // Both lists are sorted by id, as neither the order of the listing nor which of the two
  // processes has the lower id is fixed.
  std::sort(servers.begin(), servers.end(), [](const Server& a, const Server& b) { return a.pid < b.pid; });
  std::vector<Server> expected{{self, "Self"}, {live.pid(), std::nullopt}};
  std::sort(expected.begin(), expected.end(), [](const Server& a, const Server& b) { return a.pid < b.pid; });
  EXPECT_EQ(servers, expected);

  std::vector<std::string> left{"confirmations", "emergency-stop", markerName(self), markerName(live.pid()),
                                beingWritten};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(entries(folder), left);
}

TEST(RuntimePresence, MissingFolderListsNothingAndSignalsNobody) {
  testing::TempDir home;
  EXPECT_TRUE(runningServers(home.file("runtime")).empty());
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(signalWorkers("reload", home.file("runtime")).empty());
  // signalWorkers writes a line for a process it signals, so silence confirms the empty result.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// The application's marker stays where workers look while it runs: the
// runtime folder, or ~/.nurlo around it, moved aside takes the marker along,
// and it is written again in a folder made anew at the path.
TEST(RuntimePresence, KeepsTheApplicationsMarkerWhereWorkersLook) {
  testing::ScopedHome home;
  EXPECT_FALSE(keepApplicationMarker()) << "kept before the application marked itself";
  markApplicationRunning(true);
  const std::string runtime = UserPaths::runtimeDirectory();
  // Counts rather than looks for one, so a marker written twice under different names would show
  // as 2.
  const auto applications = [&] {
    return std::ranges::count_if(runningServers(), [](const Server& server) { return server.role == Role::application; });
  };
  ASSERT_EQ(applications(), 1);
  EXPECT_FALSE(keepApplicationMarker()) << "written again where it was";
  // The first pass leaves a new runtime folder behind, so the second has a ~/.nurlo with a marker
  // inside to move.
  for (const std::string& moved : {runtime, home.path() + "/.nurlo"}) {
    SCOPED_TRACE(moved);
    ASSERT_EQ(::rename(moved.c_str(), (moved + ".aside").c_str()), 0);
    EXPECT_EQ(applications(), 0);
    // True means the marker had to be written again; the calls above gave false with the marker
    // still in place and with none made yet.
    EXPECT_TRUE(keepApplicationMarker());
    EXPECT_EQ(applications(), 1);
  }
  markStopped();
}

TEST(RuntimePresence, SignalsOnlyOtherGenuineWorkers) {
  testing::TempDir folder;
  // A fork of this test runs the test's own executable, so it passes for a genuine worker without
  // nurlo being started.
  ChildProcess worker = ChildProcess::idleFork();       // runs our executable
  ChildProcess shared = ChildProcess::idleFork();       // ours, serving HTTP
  ChildProcess unlabelled = ChildProcess::idleFork();   // ours, with no role in its marker
  ChildProcess application = ChildProcess::idleFork();  // ours, but the menu-bar app
  ChildProcess stranger = ChildProcess::sleeper();      // alive, not ours
  ASSERT_GT(stranger.pid(), 0);
  const pid_t workerPid = worker.pid();
  const pid_t sharedPid = shared.pid();
  // Our own marker has the role a reload looks for, so only the check against the caller's own id
  // keeps the test from sending itself SIGTERM.
  writeEntry(folder, markerName(::getpid()), R"({"pid":1,"role":"stdio"})");
  // The content's pid of 1 must not be used: the expected target below carries the id from the
  // file name. The empty client name is kept as a name and gives "(client )" in the line.
  writeEntry(folder, markerName(worker.pid()), R"({"pid":1,"clientName":"","role":"stdio"})");
  writeEntry(folder, markerName(shared.pid()), encode({.pid = shared.pid(), .role = Role::http}));
  // Without a role nothing says who would start this process again, and neither of the two calls
  // below signals it.
  writeEntry(folder, markerName(unlabelled.pid()), R"({"pid":1})");
  writeEntry(folder, markerName(application.pid()), encode({.pid = application.pid(), .role = Role::application}));
  // Name, role and id are all those a worker would have; what gives this process away is the
  // program it runs.
  writeEntry(folder, markerName(stranger.pid()), encode({stranger.pid(), "Cursor", Role::stdio}));
  writeEntry(folder, "server-0", "{}");
  writeEntry(folder, "server--1", "{}");

  // A reload asks only stdio workers, whose clients start them again.
  ::testing::internal::CaptureStderr();
  auto signalled = signalWorkers("reload", folder.path());
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(signalled, (std::vector<Server>{{worker.pid(), "", Role::stdio}}));
  EXPECT_EQ(err, "nurlo: reload: sending SIGTERM to MCP worker pid " + std::to_string(worker.pid()) +
                     " (client ) so its client can start a fresh process.\n");
  // The worker has to be gone before the next call, which then finds a dead process behind this
  // marker and sweeps it.
  EXPECT_EQ(worker.endedBySignal(), SIGTERM);
  EXPECT_TRUE(shared.alive());

  // An emergency stop ends the HTTP workers' calls too.
  ::testing::internal::CaptureStderr();
  // Of the processes still alive, only the HTTP one now qualifies: the others are the caller, one
  // without a role, the application and a stranger.
  signalled = signalWorkers("emergency stop", folder.path());
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(signalled, (std::vector<Server>{{.pid = shared.pid(), .role = Role::http}}));
  // The line stops after the id, as the words about a fresh process belong to a reload.
  EXPECT_EQ(err, "nurlo: emergency stop: sending SIGTERM to MCP worker pid " + std::to_string(shared.pid()) + ".\n");
  EXPECT_EQ(shared.endedBySignal(), SIGTERM);
  EXPECT_TRUE(unlabelled.alive());
  EXPECT_TRUE(application.alive());
  EXPECT_TRUE(stranger.alive());

  // A signalled worker's marker stays until the worker or a later reader
  // removes it; the stranger's goes, as its id is no worker's.
  std::vector<std::string> left{markerName(::getpid()), markerName(sharedPid), markerName(unlabelled.pid()),
                                markerName(application.pid())};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(entries(folder), left);
  (void)workerPid;
}

// Something else under a live process's marker name (a pipe nobody writes,
// a link to an endless device, a file far past what a marker holds, a
// folder) is not read as a marker: every reader lists the process, as it
// does one whose marker it can't make out, signals nobody, and returns at
// once without swelling. Each reader runs in a child of its own, so a reader
// that hangs or grows fails the case instead of the whole run.
TEST(RuntimePresence, OnlyASmallRegularFileIsReadAsAMarker) {
  // make puts the shape at path, which is the marker name of the live process pid.
  struct Shape {
    const char* name;
    std::function<void(const std::string& path, pid_t pid)> make;
  };
  // Each shape defeats a plain read in its own way: opening a pipe to read blocks until a writer
  // comes, and /dev/zero has no end. The large file is a valid marker followed by 8 MiB of spaces,
  // which JSON allows, so both a full read and a read of just its beginning would yield the client
  // Planted.
  const Shape shapes[] = {
      {"a pipe", [](const std::string& path, pid_t) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [](const std::string& path, pid_t) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); }},
      {"a regular file past the bound",
       [](const std::string& path, pid_t pid) {
         // Read whole, it would name a stdio worker of a client.
         std::ofstream(path) << encode({pid, "Planted", Role::stdio}) << std::string(8 << 20, ' ');
       }},
      {"a folder", [](const std::string& path, pid_t) { ASSERT_TRUE(FileIO::ensureDirectory(path)); }},
  };
  struct Reader {
    const char* name;
    // True if the reader took the process for one whose marker says nothing. For the listing that
    // is an entry with the id alone; for the two that signal it is an empty list, since a process
    // of unknown role is not signalled.
    std::function<bool(const std::string& folder, pid_t pid)> readsAsUnknown;
  };
  const Reader readers[] = {
      {"the listing (workers, the HTTP server, the application)",
       [](const std::string& folder, pid_t pid) {
         return runningServers(folder) == std::vector<Server>{{pid, std::nullopt}};
       }},
      {"the application's Stop",
       [](const std::string& folder, pid_t) { return signalWorkers("emergency stop", folder).empty(); }},
      {"a reload", [](const std::string& folder, pid_t) { return signalWorkers("reload", folder).empty(); }},
  };
  // 64 MiB, in the unit statusKiB gives. The 8 MiB file can be read whole without passing it, and
  // such a reader is caught by its exit status instead.
  constexpr long kMostGrowthKiB = 64 * 1024;
  for (const auto& shape : shapes) {
    for (const auto& reader : readers) {
      SCOPED_TRACE(std::string(shape.name) + ", read by " + reader.name);
      testing::TempDir folder;
      ChildProcess live = ChildProcess::idleFork();
      shape.make(folder.file(markerName(live.pid())), live.pid());
      // The child signals once the reader has returned and gives its verdict as the exit status,
      // so the parent can tell a reader that hangs from one that answers wrongly.
      testing::ForkedChild child([&](testing::ForkedChild& self) {
        const bool unknown = reader.readsAsUnknown(folder.path(), live.pid());
        self.signal();
        return unknown ? 0 : 1;
      });
      // The fork begins with the memory of the test process, so what counts is the growth from
      // here and not the total.
      const long before = testing::statusKiB(child.pid(), "VmRSS");
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      bool returned = false;
      long grown = 0;
      // Ends at the first of three things: the reader returned, ten seconds went by, or it grew
      // past the limit. Each round waits up to 20 ms, and the largest growth seen is kept, so
      // memory given back later does not hide it.
      while (!returned && std::chrono::steady_clock::now() < deadline && grown <= kMostGrowthKiB) {
        returned = child.signalledWithin(std::chrono::milliseconds(20));
        grown = std::max(grown, testing::statusKiB(child.pid(), "VmRSS") - before);
      }
      // Without this, join would wait for a reader that is stuck on the pipe or the device.
      if (!returned) ::kill(child.pid(), SIGKILL);
      const int status = child.join();
      // grown is in KiB, and the shift by 10 turns it into MiB: 66560 prints as 65.
      EXPECT_TRUE(returned) << (grown > kMostGrowthKiB ? "the reader grew by " + std::to_string(grown >> 10) + " MiB"
                                                        : std::string("the reader hung"));
      // A child that was killed has no verdict to check.
      if (returned) {
        EXPECT_EQ(status, 0) << "read as a marker";
      }
      // Catches a reader that signalled the process although its result looked right.
      EXPECT_TRUE(live.alive());
    }
  }
}

TEST(RuntimePresence, ReloadTargetsDropOnlyTheExcludedPid) {
  std::vector<Server> servers{{3, "a"}, {4, std::nullopt}, {5, "c"}};
  EXPECT_EQ(reloadTargets(servers, 4), (std::vector<Server>{{3, "a"}, {5, "c"}}));
  // An id that is not in the list removes nothing, and the order stays as it was.
  EXPECT_EQ(reloadTargets(servers, 9), servers);
}

TEST(RuntimePresence, SignalLineNamesTheClientAndTheReason) {
  struct Case {
    std::string reason;
    Server target;
    std::string line;
  };
  // Only a missing name drops the client part; an empty one prints as "(client )". The closing
  // words about a fresh process come with "reload" and not with "emergency stop".
  const Case cases[] = {
      {"reload", {812, "Cursor"},
       "reload: sending SIGTERM to MCP worker pid 812 (client Cursor) so its client can start a fresh process."},
      {"reload", {812, std::nullopt}, "reload: sending SIGTERM to MCP worker pid 812 so its client can start a fresh process."},
      {"emergency stop", {812, std::nullopt}, "emergency stop: sending SIGTERM to MCP worker pid 812."},
      {"emergency stop", {812, ""}, "emergency stop: sending SIGTERM to MCP worker pid 812 (client )."},
  };
  // The text has neither the "nurlo: " in front nor the line break at the end that signalWorkers'
  // output shows.
  for (const auto& c : cases) EXPECT_EQ(signalLine(c.reason, c.target), c.line);
}

TEST(RuntimePresence, ReloadSummaryNamesClientsOrPids) {
  const std::string tail = "Each client should spawn a fresh Nurlo process \u2014 the same as Restart MCP in Cursor.";
  struct Case {
    std::vector<Server> servers;
    std::string summary;
  };
  // Here an empty name counts as none, unlike in signalLine: {3, ""} is named "pid 3". One server
  // gives "1 worker", more give "workers", and an empty list gets a sentence of its own without
  // the tail.
  const Case cases[] = {
      {{},
       "No MCP clients are connected. The next time Cursor or another client starts Nurlo, it will use the current "
       "build and settings."},
      {{{812, std::nullopt}}, "Asked pid 812 to reconnect (1 worker). " + tail},
      {{{3, "Cursor"}, {812, std::nullopt}}, "Asked Cursor, pid 812 to reconnect (2 workers). " + tail},
      {{{3, ""}, {4, "Codex"}, {5, "Cursor"}}, "Asked pid 3, Codex, Cursor to reconnect (3 workers). " + tail},
  };
  for (const auto& c : cases) EXPECT_EQ(reloadSummary(c.servers), c.summary);
}

}  // namespace
}  // namespace nurlo::RuntimePresence
