#include "confirmation/mailbox_request_cache.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>

#include "confirmation/confirmation_test_support.h"
#include "support/file_io.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace nurlo {
namespace {

using namespace std::chrono;
using nlohmann::json;

class MailboxRequestCacheTest : public ::testing::Test {
 protected:
  // The files of a mailbox someone used a while ago: their times lie well
  // before the look.
  std::string write(const json& request, seconds age = 60s) {
    const std::string path = home.file(request["id"].get<std::string>() + ".json");
    FileIO::writeAtomically(path, request.dump());
    setAge(path, age);
    return path;
  }
  static void setAge(const std::string& path, seconds age) {
    const auto when = system_clock::to_time_t(system_clock::now() - age);
    const timespec times[2] = {{when, 0}, {when, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
  std::vector<std::string> targets() {
    std::vector<std::string> found;
    for (const auto& each : cache.look(home.path())) found.push_back(each.request->target);
    std::ranges::sort(found);
    return found;
  }

  testing::TempDir home;
  std::vector<std::string> reads;
  MailboxRequestCache cache{[this](const std::string& path) {
    reads.push_back(path);
    return FileIO::readOwned(path);
  }};
};

json request(const std::string& target) {
  json object = testing::sampleRequest();
  object["target"] = target;
  return object;
}

// A file is read again when what it holds may have changed, and only then;
// the others of the folder are not.
TEST_F(MailboxRequestCacheTest, ReadsAFileAgainOnlyWhenItChanged) {
  struct Case {
    const char* change;
    std::function<void(const std::string& path, const json& was)> apply;
    std::string target;  // what the look then finds
  } cases[] = {
      {"nothing", [](const std::string&, const json&) {}, "/a"},
      {"written anew, as long, its time put back",
       [](const std::string& path, const json& was) {
         struct stat before {};
         ::stat(path.c_str(), &before);
         json now = was;
         now["target"] = "/b";
         FileIO::writeAtomically(path, now.dump());
         const timespec times[2] = {before.st_mtim, before.st_mtim};
         ::utimensat(AT_FDCWD, path.c_str(), times, 0);
       },
       "/b"},
      {"written over in place, longer",
       [](const std::string& path, const json& was) {
         json now = was;
         now["target"] = "/longer";
         const std::string text = now.dump();
         const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
         ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
         ::close(fd);
         setAge(path, 30s);
       },
       "/longer"},
      {"touched", [](const std::string& path, const json&) { setAge(path, 30s); }, "/a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    for (const auto& name : FileIO::entryNames(home.path())) FileIO::remove(home.file(name));
    const json asked = request("/a");
    const std::string path = write(asked);
    write(request("/other"));
    EXPECT_EQ(targets(), (std::vector<std::string>{"/a", "/other"}));
    EXPECT_EQ(reads.size(), 2u);
    reads.clear();

    c.apply(path, asked);
    EXPECT_EQ(targets(), (std::vector<std::string>{c.target, "/other"}));
    EXPECT_EQ(reads, c.change == std::string("nothing") ? std::vector<std::string>{} : std::vector{path});
    reads.clear();
    EXPECT_EQ(targets(), (std::vector<std::string>{c.target, "/other"}));
    EXPECT_EQ(reads, std::vector<std::string>{}) << "read again, unchanged since";
    reads.clear();
  }
}

// A file written within a second of the look may change again without its
// time showing it: it is read at each look until its time has settled. One
// that reads as no request is not read again while it stays as it is, and a
// file that goes is forgotten.
TEST_F(MailboxRequestCacheTest, FreshFilesAreReadUntilTheyHaveSettled) {
  const std::string fresh = write(request("/fresh"), 0s);
  const std::string broken = home.file("0D3C1B0A-0000-4000-8000-000000000000.json");
  FileIO::writeAtomically(broken, "{\"id\":");
  setAge(broken, 60s);
  struct stat info {};
  ::stat(fresh.c_str(), &info);
  const system_clock::time_point written{duration_cast<system_clock::duration>(
      seconds(info.st_mtim.tv_sec) + nanoseconds(info.st_mtim.tv_nsec))};
  const auto found = [&](system_clock::time_point now) {
    std::vector<std::string> targets;
    for (const auto& each : cache.look(home.path(), now)) targets.push_back(each.request->target);
    return targets;
  };
  for (const auto& [now, readings] : std::vector<std::pair<system_clock::time_point, std::vector<std::string>>>{
           {written, {fresh, broken}},
           {written + 999ms, {fresh}},
           {written - 999ms, {fresh}},
           {written + 1s, {fresh}},
           {written + 2s, {}},
           {written + 1h, {}}}) {
    EXPECT_EQ(found(now), std::vector<std::string>{"/fresh"});
    std::ranges::sort(reads);
    auto expected = readings;
    std::ranges::sort(expected);
    EXPECT_EQ(reads, expected) << "at " << duration_cast<milliseconds>(now - written).count() << " ms";
    reads.clear();
  }

  FileIO::remove(fresh);
  EXPECT_TRUE(targets().empty());
  write(request("/fresh"), 60s);
  EXPECT_EQ(targets(), std::vector<std::string>{"/fresh"});
  EXPECT_EQ(reads.size(), 1u);
}

// Whether the asker still runs is asked at each look, its file unread; once
// it has ended, its question stays abandoned.
TEST_F(MailboxRequestCacheTest, TellsQuestionsOfEndedAskers) {
  json running = request("/running");
  running["askerPid"] = ::getpid();
  json ended = request("/ended");
  ended["askerPid"] = testing::ChildProcess::deadPid();
  write(running);
  write(ended);
  for (int look = 0; look < 2; ++look) {
    std::vector<std::pair<std::string, bool>> found;
    for (const auto& each : cache.look(home.path())) found.emplace_back(each.request->target, each.askerEnded);
    std::ranges::sort(found);
    EXPECT_EQ(found, (std::vector<std::pair<std::string, bool>>{{"/ended", true}, {"/running", false}}));
  }
  EXPECT_EQ(reads.size(), 2u);
}

// A look at the folder's path finds what askers write there, also once the
// folder that was there is moved aside, or a folder above it is: the one
// made anew at the path is the one read, its question found, the moved
// one's forgotten.
TEST_F(MailboxRequestCacheTest, FollowsTheFolderAtItsPathWhenAFolderIsMovedAside) {
  int round = 0;
  for (const char* moved : {".nurlo/runtime/confirmations", ".nurlo/runtime", ".nurlo"}) {
    SCOPED_TRACE(moved);
    const std::string root = home.file("home-" + std::to_string(++round));
    const std::string folder = root + "/.nurlo/runtime/confirmations";
    ASSERT_TRUE(FileIO::ensureDirectory(folder));
    // Written a while ago, as a file of the folder at rest is: none is read
    // again for being new.
    const auto put = [&](const json& asked) {
      const std::string path = folder + "/" + asked["id"].get<std::string>() + ".json";
      FileIO::writeAtomically(path, asked.dump());
      setAge(path, 60s);
    };
    put(request("/before"));
    const auto found = [&] {
      std::vector<std::string> targets;
      for (const auto& each : cache.look(folder)) targets.push_back(each.request->target);
      return targets;
    };
    EXPECT_EQ(found(), std::vector<std::string>{"/before"});
    EXPECT_EQ(found(), std::vector<std::string>{"/before"});

    ASSERT_EQ(::rename((root + "/" + moved).c_str(), (root + "/" + moved + ".aside").c_str()), 0);
    ASSERT_TRUE(FileIO::ensureDirectory(folder));
    put(request("/after"));
    EXPECT_EQ(found(), std::vector<std::string>{"/after"});
    // And watched there: the next question is found too.
    put(request("/next"));
    auto targets = found();
    std::ranges::sort(targets);
    EXPECT_EQ(targets, (std::vector<std::string>{"/after", "/next"}));
  }
}

// A change reported for one name looks at that name alone, not at the rest
// of the folder: a file changed where the folder's watch cannot see it
// (through a link of its own elsewhere) is not looked at when another file
// comes, as a listing of the folder would.
TEST_F(MailboxRequestCacheTest, AChangeReportedForOneNameLooksAtThatNameAlone) {
  testing::TempDir elsewhere;
  const std::string kept = write(request("/kept"));
  const std::string link = elsewhere.file("link.json");
  ASSERT_EQ(::link(kept.c_str(), link.c_str()), 0);
  for (int i = 0; i < 20; ++i) write(request("/idle"));
  targets();
  reads.clear();

  json changed = request("/kept, changed unseen");
  changed["id"] = json::parse(*FileIO::read(kept))["id"];
  const std::string text = changed.dump();
  const int fd = ::open(link.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
  setAge(link, 30s);
  const std::string added = write(request("/added"));
  const auto found = targets();
  EXPECT_EQ(reads, std::vector<std::string>{added});
  EXPECT_EQ(std::ranges::count(found, "/added"), 1);
  EXPECT_EQ(std::ranges::count(found, "/kept"), 1) << "the unreported change was looked at";
}

}  // namespace
}  // namespace nurlo
