// File calls of many clients sharing one HTTP worker: a call waits only for
// the calls whose places meet its own, one that finds nothing to change waits
// for none, and a call waits beside the worker pool.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/http_worker_process.h"
#include "testing/temp_dir.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string toolCall(int id, const std::string& tool, json arguments) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
              {"params", {{"name", tool}, {"arguments", std::move(arguments)}}}}
      .dump();
}

// The text of a tools/call answer read from the connection, or why none came.
std::string answerText(HTTPTestClient& client, std::chrono::seconds patience = 120s) {
  auto response = client.readResponse(patience);
  if (!response) return "(no answer)";
  if (response->status != 200) return "(status " + std::to_string(response->status) + ")";
  json result = response->json()["result"];
  if (!result.contains("content")) return "(no content)";
  return result["content"][0]["text"];
}

// A fresh home folder in memory where the machine has a memory file system:
// the test makes and removes many files, which a busy disk makes slow.
class MemoryHome {
 public:
  MemoryHome() {
    std::error_code error;
    std::string base = fs::is_directory("/dev/shm", error) ? "/dev/shm" : fs::temp_directory_path().string();
    std::string pattern = base + "/nurlo-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) pattern = fallback_.path();
    path_ = pattern;
  }
  ~MemoryHome() {
    std::error_code ignored;
    if (path_ != fallback_.path()) fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  TempDir fallback_;
  std::string path_;
};

// Whether a copy is under way: what it builds stands under a building name
// in the home folder until it is put in place.
bool buildingInHome(const std::string& home) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(home, ignored)) {
    if (entry.path().filename().string().starts_with(".nurlo-tmp-")) return true;
  }
  return false;
}

// How many tool calls of the session have begun, as its snapshot counts
// them; -1 when the snapshot could not be read.
int callsBegun(const HTTPWorkerProcess& worker, HTTPTestClient& client, const std::string& session) {
  client.send(worker.post(
      json{{"jsonrpc", "2.0"}, {"id", 9}, {"method", "resources/read"}, {"params", {{"uri", "nurlo://session"}}}}
          .dump(),
      session));
  auto response = client.readResponse(30s);
  if (!response || response->status != 200) return -1;
  const json contents = response->json()["result"]["contents"];
  if (!contents.is_array() || contents.empty()) return -1;
  const std::string text = contents[0].value("text", "");
  const size_t at = text.find("actions=");
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 8);
}

TEST(FileTurnsOverHTTP, ALongCopyHoldsUpOnlyTheCallsWhosePlacesMeetIt) {
  MemoryHome home;
  const std::string real = fs::canonical(home.path()).string();
  // Enough empty files that copying them outlasts the calls sent meanwhile.
  // Each queued write that steps aside has the worker start a thread, which
  // under the thread sanitizer takes long, one after another, while the
  // copy keeps its pace: there the copy must be longer still.
  constexpr int kFolders = 100;
#if defined(__SANITIZE_THREAD__)
  constexpr int kFilesPerFolder = 2000;
#else
  constexpr int kFilesPerFolder = 1000;
#endif
  for (int folder = 0; folder < kFolders; ++folder) {
    const std::string path = real + "/tree/d" + std::to_string(folder);
    fs::create_directories(path);
    for (int file = 0; file < kFilesPerFolder; ++file) {
      int fd = ::open((path + "/f" + std::to_string(file)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0);
      ::close(fd);
    }
  }
  HTTPWorkerProcess worker({}, "http", {{"HOME", home.path()}, {"QORVEL_CONFIRM", "allow"}});
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  HTTPTestClient other("127.0.0.1", worker.port());
  const std::string elsewhere = worker.initialize(other, "other");
  ASSERT_FALSE(elsewhere.empty());
  // The writers' sessions open before the copy begins: the copy need only
  // outlast their calls.
  constexpr int kWriters = 8;
  constexpr int kWritesEach = 10;
  std::vector<std::unique_ptr<HTTPTestClient>> watchers;
  std::vector<std::string> writers;
  for (int session = 0; session < kWriters; ++session) {
    auto& watcher = watchers.emplace_back(std::make_unique<HTTPTestClient>("127.0.0.1", worker.port()));
    writers.push_back(worker.initialize(*watcher, "writer-" + std::to_string(session)));
    ASSERT_FALSE(writers.back().empty());
  }

  // A client whose call changes nothing: the home folder it asks for exists.
  HTTPTestClient creator("127.0.0.1", worker.port());
  HTTPTestClient creatorWatch("127.0.0.1", worker.port());
  const std::string creating = worker.initialize(creator, "creator");
  ASSERT_FALSE(creating.empty());

  HTTPTestClient copier("127.0.0.1", worker.port());
  const std::string copying = worker.initialize(copier, "copier");
  ASSERT_FALSE(copying.empty());
  copier.send(worker.post(toolCall(2, "files_copy", {{"from", "~/tree"}, {"to", "~/copy"}}), copying));
  const auto begun = std::chrono::steady_clock::now();
  while (!buildingInHome(real) && std::chrono::steady_clock::now() < begun + 60s) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(buildingInHome(real)) << "the copy never began";
  const auto sinceBegun = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count();
  };

  // The home folder asked for just after the copy began, a place that holds
  // the copy's: it exists, so the call takes no turn that others wait behind.
  creator.send(worker.post(toolCall(6, "files_create_directory", {{"path", "~"}}), creating));
  for (auto until = std::chrono::steady_clock::now() + 60s;
       callsBegun(worker, creatorWatch, creating) < 1 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(1ms);
  }

  // Another client writes elsewhere meanwhile.
  const auto start = std::chrono::steady_clock::now();
  other.send(worker.post(toolCall(3, "files_write", {{"path", "~/notes/today.txt"}, {"content", "hello"}}), elsewhere));
  const std::string wrote = answerText(other);
  const auto took = std::chrono::steady_clock::now() - start;
  const bool copyRanPastTheWrite = buildingInHome(real);
  const std::string created = answerText(creator);
  const bool copyRanPastTheCreation = buildingInHome(real);
  EXPECT_EQ(wrote, "Wrote 5 bytes to " + real + "/notes/today.txt.");
  EXPECT_TRUE(copyRanPastTheWrite) << "the write elsewhere was answered only once the copy had ended, after "
                                   << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_EQ(created, "Created directory " + real + ".");
  EXPECT_TRUE(copyRanPastTheCreation) << "the existing home folder was answered only once the copy had ended";

  // Writes into the folder being copied meet the copy and wait for it:
  // more of them than the pool has threads, from several clients. All of
  // them begin, and the other client's next call is not held up behind them.
  std::vector<std::unique_ptr<HTTPTestClient>> queued;
  for (int session = 0; session < kWriters; ++session) {
    for (int call = 0; call < kWritesEach; ++call) {
      const std::string name = "~/tree/late-" + std::to_string(session) + "-" + std::to_string(call) + ".txt";
      auto& client = queued.emplace_back(std::make_unique<HTTPTestClient>("127.0.0.1", worker.port()));
      client->send(worker.post(toolCall(4, "files_write", {{"path", name}, {"content", "late"}}), writers[session]));
    }
  }
  int writesBegun = 0;
  const auto patience = std::chrono::steady_clock::now() + 120s;
  for (int session = 0; session < kWriters; ++session) {
    int count = callsBegun(worker, *watchers[session], writers[session]);
    while (count >= 0 && count < kWritesEach && buildingInHome(real) && std::chrono::steady_clock::now() < patience) {
      std::this_thread::sleep_for(5ms);
      count = callsBegun(worker, *watchers[session], writers[session]);
    }
    writesBegun += std::max(count, 0);
  }
  // Whether system_info waits for the writes shows only while they wait.
  ASSERT_TRUE(buildingInHome(real))
      << "the copy ended " << sinceBegun() << " ms after it began, before system_info was sent, with " << writesBegun
      << " of the " << kWriters * kWritesEach << " queued writes begun: either writes that waited "
      << "kept the pool's threads from the later ones, or the copy is too short for this machine";
  EXPECT_EQ(writesBegun, kWriters * kWritesEach)
      << "the writes that waited kept the pool's threads from the later ones";
  other.send(worker.post(toolCall(5, "system_info", json::object()), elsewhere));
  const std::string info = answerText(other);
  const bool copyRanPastTheQueue = buildingInHome(real);

  EXPECT_FALSE(info.starts_with("(")) << info;
  EXPECT_TRUE(copyRanPastTheQueue) << "system_info was answered only once the copy had ended, " << sinceBegun()
                                   << " ms after it began";

  EXPECT_EQ(answerText(copier), "Copied " + real + "/tree to " + real + "/copy.");
  for (auto& client : queued) EXPECT_TRUE(answerText(*client).starts_with("Wrote 4 bytes to " + real + "/tree/late-"));
  EXPECT_TRUE(fs::exists(real + "/copy/d" + std::to_string(kFolders - 1) + "/f" + std::to_string(kFilesPerFolder - 1)));
  EXPECT_FALSE(fs::exists(real + "/copy/late-0-0.txt")) << "the writes came after the copy, not into it";
}

}  // namespace
}  // namespace nurlo::testing
