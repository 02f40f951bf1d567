#include "audit/audit_log.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "support/file_io.h"
#include "support/iso8601.h"
#include "testing/cpu_time.h"
#include "testing/repeated_text.h"
#include "testing/temp_dir.h"

namespace nurlo {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

AuditRecord sampleRecord(int number) {
  AuditRecord record;
  record.timestamp = sys_days{2026y / March / 1} + seconds{number};
  record.sessionID = "S";
  record.client = "test";
  record.tool = "press_element";
  record.risk = "dataChanging";
  record.policy = "allow";
  record.result = "call " + std::to_string(number);
  record.durationMs = number;
  return record;
}

std::vector<std::string> linesOf(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

mode_t modeOf(const std::string& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 0777;
}

class AuditLogTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("HOME", home.path().c_str(), 1); }

  testing::TempDir home;
};

TEST_F(AuditLogTest, AppendsOneLinePerRecordInPrivateFolders) {
  AuditLog& log = AuditLog::shared();
  for (int i = 1; i <= 3; ++i) log.record(sampleRecord(i));
  log.waitUntilWritten();

  const std::string folder = home.file(".nurlo/audit");
  EXPECT_EQ(log.currentFilePath(), folder + "/audit.jsonl");
  const auto lines = linesOf(folder + "/audit.jsonl");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(AuditLine::decode(lines[0]), sampleRecord(1));
  EXPECT_EQ(modeOf(home.file(".nurlo")), 0700);
  EXPECT_EQ(modeOf(folder), 0700);
  EXPECT_EQ(modeOf(folder + "/audit.jsonl"), 0600);
}

TEST_F(AuditLogTest, DoesNotWriteThroughAPlantedSymlink) {
  const std::string folder = home.file(".nurlo/audit");
  FileIO::ensureDirectory(folder);
  const std::string elsewhere = home.file("elsewhere.txt");
  std::ofstream(elsewhere) << "untouched\n";
  fs::create_symlink(elsewhere, folder + "/audit.jsonl");

  AuditLog& log = AuditLog::shared();
  log.record(sampleRecord(1));
  log.waitUntilWritten();
  EXPECT_EQ(linesOf(elsewhere), std::vector<std::string>{"untouched"});
  EXPECT_TRUE(log.recentFromDisk(50).empty());
}

TEST_F(AuditLogTest, RecentFromDisk) {
  struct Case {
    const char* name;
    int lines;
    int brokenLine;  // 0: none
    size_t limit;
    size_t expected;
    int firstResult;
  };
  const std::vector<Case> cases = {
      {"fewer lines than the limit", 10, 0, 50, 10, 1},
      {"last lines only", 10, 0, 3, 3, 8},
      {"a broken line is skipped, not made up for", 60, 40, 50, 49, 11},
      {"limit zero", 10, 0, 0, 0, 0},
  };
  const std::string path = home.file(".nurlo/audit/audit.jsonl");
  for (const auto& c : cases) {
    std::string contents;
    for (int i = 1; i <= c.lines; ++i) {
      contents += i == c.brokenLine ? R"({"timestamp":"2026-03-01T00:00:01Z","sessi)" : AuditLine::encode(sampleRecord(i));
      contents += i == 5 ? "\n\n" : "\n";  // empty lines do not count
    }
    FileIO::writeAtomically(path, contents);
    const auto records = AuditLog::shared().recentFromDisk(c.limit);
    ASSERT_EQ(records.size(), c.expected) << c.name;
    if (!records.empty()) {
      EXPECT_EQ(records.front().durationMs, c.firstResult) << c.name;
      EXPECT_EQ(records.back().durationMs, c.lines) << c.name;
    }
  }
  // A line cut short inside a character, or a stray byte, is skipped alone.
  for (const std::string& bad : {std::string("\xff\xfe"), AuditLine::encode(sampleRecord(2)).substr(0, 40) + "\xc3"}) {
    FileIO::writeAtomically(path, AuditLine::encode(sampleRecord(1)) + "\n" + bad + "\n" +
                                      AuditLine::encode(sampleRecord(3)) + "\n");
    const auto records = AuditLog::shared().recentFromDisk(50);
    ASSERT_EQ(records.size(), 2u) << "not UTF-8";
    EXPECT_EQ(records.front().durationMs, 1);
    EXPECT_EQ(records.back().durationMs, 3);
  }
  FileIO::remove(path);
  EXPECT_TRUE(AuditLog::shared().recentFromDisk(50).empty()) << "missing file";
}

// A line is one JSON value and nothing else: whatever follows the value (a
// NUL, which ends the text for some readers, among them) leaves the line
// unread, by the record's reader and by the file's alike. White space after
// the value is part of a JSON text.
TEST_F(AuditLogTest, ALineWithAnythingAfterItsValueIsNoRecord) {
  const std::string line = AuditLine::encode(sampleRecord(2));
  const std::string nul(1, '\0');
  struct Case {
    const char* name;
    std::string text;
    bool decodes;
  };
  const std::vector<Case> cases = {
      {"the value alone", line, true},
      {"a carriage return after, as a file saved with CRLF has", line + "\r", true},
      {"a NUL after", line + nul, false},
      {"a NUL, then ill-formed bytes", line + nul + "\xff\xfe", false},
      {"a NUL, then another record", line + nul + AuditLine::encode(sampleRecord(3)), false},
      {"a NUL before", nul + line, false},
      {"another value after", line + "{}", false},
      {"a word after", line + " x", false},
  };
  const std::string path = home.file(".nurlo/audit/audit.jsonl");
  for (const auto& c : cases) {
    EXPECT_EQ(AuditLine::decode(c.text).has_value(), c.decodes) << c.name;
    FileIO::writeAtomically(path, AuditLine::encode(sampleRecord(1)) + "\n" + c.text + "\n" +
                                      AuditLine::encode(sampleRecord(4)) + "\n");
    std::vector<int64_t> read;
    for (const auto& record : AuditLog::shared().recentFromDisk(50)) read.push_back(record.durationMs);
    const std::vector<int64_t> expected = c.decodes ? std::vector<int64_t>{1, 2, 4} : std::vector<int64_t>{1, 4};
    EXPECT_EQ(read, expected) << c.name;
  }
}

class AuditRotationTest : public ::testing::Test {
 protected:
  // `acting`: rotated files kept beyond `kept` for recording a call that acted.
  AuditLog::Options options(uint64_t maxBytes, size_t kept = 3, size_t acting = 0) {
    return AuditLog::Options{folder.path(), maxBytes, kept, [this] { return now; }, acting};
  }
  std::string file(const std::string& name) { return folder.file(name); }

  testing::TempDir folder;
  system_clock::time_point now = sys_days{2026y / January / 31} + 9h + 15min + 42s;
};

TEST_F(AuditRotationTest, RotatesAtTheSizeLimit) {
  struct Case {
    uint64_t size;
    bool rotated;
  };
  for (const auto& c : {Case{1'999'999, false}, Case{2'000'000, true}}) {
    fs::remove_all(folder.path());
    fs::create_directories(folder.path());
    FileIO::writeAtomically(file("audit.jsonl"), std::string(c.size - 1, 'x') + "\n");
    {
      AuditLog log(options(2'000'000));
      log.record(sampleRecord(1));
    }
    const std::string rotatedName = "audit-2026-01-31T09-15-42Z.jsonl";
    EXPECT_EQ(namesIn(folder.path()).contains(rotatedName), c.rotated) << c.size;
    if (c.rotated) {
      EXPECT_EQ(fs::file_size(file(rotatedName)), c.size);
      EXPECT_EQ(linesOf(file("audit.jsonl")).size(), 1u) << "the new line starts a fresh file";
      EXPECT_EQ(AuditLog(options(2'000'000)).recentFromDisk(50).size(), 1u);
    } else {
      EXPECT_EQ(fs::file_size(file("audit.jsonl")), c.size + AuditLine::encode(sampleRecord(1)).size() + 1);
    }
  }
}

// Lines coming faster than a second per rotation: each rotation still
// moves the file aside, under a name that sorts after the ones before it, so
// no file outgrows the limit by more than one line.
TEST_F(AuditRotationTest, RotationsWithinOneSecondEachHonourTheLimit) {
  AuditLog log(options(100, 100));
  for (int i = 1; i <= 5; ++i) log.record(sampleRecord(i));  // each line is over 100 bytes
  log.waitUntilWritten();
  EXPECT_EQ(namesIn(folder.path()),
            (std::set<std::string>{"audit-2026-01-31T09-15-42Z.jsonl", "audit-2026-01-31T09-15-42Z_001.jsonl",
                                   "audit-2026-01-31T09-15-42Z_002.jsonl", "audit-2026-01-31T09-15-42Z_003.jsonl",
                                   "audit.jsonl"}));
  // Name order is the order of the lines.
  int expected = 1;
  for (const auto& name : namesIn(folder.path())) {
    if (!name.starts_with("audit-")) continue;
    const auto lines = linesOf(file(name));
    ASSERT_EQ(lines.size(), 1u) << name;
    EXPECT_EQ(AuditLine::decode(lines[0])->durationMs, expected++) << name;
  }
  now += 1s;
  log.record(sampleRecord(6));
  log.waitUntilWritten();
  EXPECT_EQ(linesOf(file("audit-2026-01-31T09-15-43Z.jsonl")).size(), 1u);
  EXPECT_EQ(linesOf(file("audit.jsonl")).size(), 1u);
}

// A flood of calls that changed nothing (read-only ones, refused ones, ones
// that ran and found nothing to change) is rotated away without taking the
// record of a call that acted with it; calls that acted keep only so many
// older files.
TEST_F(AuditRotationTest, AFloodOfCallsThatChangedNothingLeavesTheRecordOfOneThatActed) {
  auto quiet = [](int number) {
    AuditRecord record = sampleRecord(number);
    switch (number % 4) {
      case 0: record.tool = "Wait", record.risk = "readOnly"; break;
      case 1: record.policy = "deny"; break;
      case 2: record.policy = "confirm", record.confirmation = "deny"; break;
      default: record.tool = "files_create_directory", record.unchanged = true; break;
    }
    return record;
  };
  AuditLog log(AuditLog::Options{folder.path(), 1000, 3, [this] { return now; }});
  AuditRecord write = sampleRecord(0);
  write.tool = "files_write";
  log.record(write);
  AuditRecord command = sampleRecord(0);
  command.tool = "Shell";
  command.risk = "sensitive";
  log.record(command);
  for (int i = 1; i <= 400; ++i) {
    now += 1s;
    log.record(quiet(i));
  }
  log.waitUntilWritten();
  const auto keptTools = [&](std::set<std::string>& rotated) {
    std::set<std::string> tools;
    for (const auto& name : namesIn(folder.path())) {
      if (name.starts_with("audit-")) rotated.insert(name);
      for (const auto& line : linesOf(file(name))) tools.insert(AuditLine::decode(line)->tool);
    }
    return tools;
  };
  std::set<std::string> rotated;
  auto tools = keptTools(rotated);
  EXPECT_TRUE(tools.contains("files_write"));
  EXPECT_TRUE(tools.contains("Shell"));
  EXPECT_EQ(rotated.size(), 4u) << "the three newest and the one with the write";

  // A flood of acts of another kind leaves the write and the command: files
  // that hold an act are kept three beyond the newest for each kind, the
  // newest of them.
  for (int i = 1; i <= 100; ++i) {
    now += 1s;
    log.record(sampleRecord(1000 + i));
  }
  log.waitUntilWritten();
  rotated.clear();
  tools = keptTools(rotated);
  EXPECT_TRUE(tools.contains("files_write"));
  EXPECT_TRUE(tools.contains("Shell"));
  ASSERT_EQ(rotated.size(), 7u) << "the three newest, three more with acts of their kind, and the one with the write";
  for (const auto& name : rotated) {
    const auto lines = linesOf(file(name));
    if (AuditLine::decode(lines.front())->tool == "files_write") continue;
    for (const auto& line : lines) EXPECT_GT(AuditLine::decode(line)->durationMs, 1050) << name;
  }
}

// Reading the audit back costs time in proportion to the text, whatever
// another program left in its files: each 200 kB text of one shape repeated
// is read as one line, as the current file (its last 50 and 1,000 lines) and
// as rotated files the pruning looks through, well within a bound only a
// cost growing faster than the text reaches.
TEST_F(AuditRotationTest, ReadingBackCostsTimeInProportionToTheText) {
  const std::string line = AuditLine::encode(sampleRecord(1));
  const std::string nul(1, '\0');
  const std::string shapes[] = {line + "\n", line + nul, line.substr(0, 40), "\n", "{}\n", "{\"a\":", "[", "{",
                                "\"", "\\", "\\u0000", nul, "\xff", "\xc3\xa9", "x", "\"risk\":\"",
                                "\"policy\":\"allow\",", "\"unchanged\":true,", R"("arguments":"{\"a\":\"b\"}",)"};
  for (const std::string& shape : shapes) {
    const std::string text = testing::repeatedTo(shape, 200'000);
    const auto took = testing::threadCpuTime([&] {
      (void)AuditLine::decode(text);
      FileIO::writeAtomically(file("audit.jsonl"), text);
      AuditLog reader(options(2'000'000));
      (void)reader.recentFromDisk(50);
      (void)reader.recentFromDisk(1000);
      // The next line rotates the text aside, and the pruning reads it and
      // an older file holding it too.
      FileIO::writeAtomically(file("audit-2000-01-01T00-00-00Z.jsonl"), text);
      AuditLog rotating(options(1, 0, 3));
      rotating.record(sampleRecord(2));
    });
    EXPECT_LT(took, 5s) << shape.substr(0, 40);
  }
}

TEST_F(AuditRotationTest, PruningKeepsTheThreeNewest) {
  for (const char* name : {"audit-2026-01-01T00-00-00Z.jsonl", "audit-2026-01-02T00-00-00Z.jsonl",
                           "audit-notes.txt", "other.txt"}) {
    std::ofstream(file(name)) << "x\n";
  }
  FileIO::writeAtomically(file("audit.jsonl"), std::string(200, 'x') + "\n");
  {
    AuditLog log(options(100));
    log.record(sampleRecord(1));
  }
  // Four files begin with "audit-" after the move; the lowest name goes.
  EXPECT_EQ(namesIn(folder.path()),
            (std::set<std::string>{"audit-2026-01-02T00-00-00Z.jsonl", "audit-2026-01-31T09-15-42Z.jsonl",
                                   "audit-notes.txt", "other.txt", "audit.jsonl"}));
}

// One log rotating again and again, as a long-running worker does: every
// rotation leaves exactly the configured number of rotated files, the newest.
TEST_F(AuditRotationTest, EveryRotationKeepsExactlyTheConfiguredCount) {
  for (size_t kept : {1u, 3u}) {
    fs::remove_all(folder.path());
    fs::create_directories(folder.path());
    AuditLog log(options(100, kept));
    log.record(sampleRecord(0));  // each line is over 100 bytes
    for (int rotation = 1; rotation <= 10; ++rotation) {
      now += 1s;
      log.record(sampleRecord(rotation));
      log.waitUntilWritten();
      std::set<std::string> rotated;
      for (const auto& name : namesIn(folder.path())) {
        if (name.starts_with("audit-")) rotated.insert(name);
      }
      ASSERT_EQ(rotated.size(), std::min<size_t>(rotation, kept)) << kept << " kept, rotation " << rotation;
      EXPECT_EQ(*rotated.rbegin(), "audit-" + Iso8601::fileStamp(now) + ".jsonl");
    }
  }
}

TEST_F(AuditRotationTest, MissingFolderIsCreatedByTheNextAppend) {
  fs::remove_all(folder.path());
  {
    AuditLog log(options(2'000'000));
    log.record(sampleRecord(1));
  }
  EXPECT_EQ(linesOf(file("audit.jsonl")).size(), 1u);
}

// Two processes append at once, rotating often: every line arrives whole, in
// the current file or a rotated one.
TEST_F(AuditRotationTest, TwoProcessesAppendingAndRotatingLoseNothing) {
  constexpr int perProcess = 400;
  std::vector<pid_t> children;
  for (int child = 0; child < 2; ++child) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      {
        // Both clocks tick from the same second, so the two processes also
        // race for the same rotated names.
        auto start = now;
        AuditLog::Options childOptions{folder.path(), 2'000, 100'000, [start, tick = 0]() mutable {
                                         return start + seconds{tick++ / 3};
                                       }};
        AuditLog log(childOptions);
        for (int i = 0; i < perProcess; ++i) log.record(sampleRecord(child * perProcess + i));
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<int64_t> seen;
  size_t lines = 0;
  for (const auto& name : namesIn(folder.path())) {
    for (const auto& line : linesOf(file(name))) {
      ++lines;
      auto record = AuditLine::decode(line);
      ASSERT_TRUE(record) << name << ": " << line;
      seen.insert(record->durationMs);
    }
  }
  EXPECT_EQ(lines, 2u * perProcess);
  EXPECT_EQ(seen.size(), 2u * perProcess);
}

// The file stays open between lines; whatever another process does to it in
// between (rotates it, removes it, replaces it, removes the folder), the next
// line goes to the file now at the path, and no line is lost.
TEST_F(AuditRotationTest, ReopensWhatAnotherProcessMovedOrReplaced) {
  const struct {
    const char* what;
    std::function<void(const std::string& current)> change;
  } cases[] = {
      {"rotated", [&](const std::string& current) { fs::rename(current, file("audit-moved.jsonl")); }},
      {"removed", [](const std::string& current) { fs::remove(current); }},
      {"replaced", [](const std::string& current) {
         FileIO::writeAtomically(current, AuditLine::encode(sampleRecord(90)) + "\n");
       }},
      {"folder removed", [&](const std::string&) { fs::remove_all(folder.path()); }},
      {"folder replaced", [&](const std::string&) {
         fs::rename(folder.path(), folder.path() + "-old");
         fs::create_directories(folder.path());
         std::ofstream(file("audit.jsonl")) << AuditLine::encode(sampleRecord(91)) << "\n";
       }},
  };
  AuditLog log(options(2'000'000, 100));
  int number = 0;
  for (const auto& c : cases) {
    log.record(sampleRecord(++number));
    log.waitUntilWritten();
    const auto before = linesOf(file("audit.jsonl"));
    c.change(file("audit.jsonl"));
    const auto left = fs::exists(file("audit.jsonl")) ? linesOf(file("audit.jsonl")) : std::vector<std::string>{};
    log.record(sampleRecord(++number));
    log.waitUntilWritten();
    auto after = linesOf(file("audit.jsonl"));
    ASSERT_EQ(after.size(), left.size() + 1) << c.what;
    EXPECT_EQ(AuditLine::decode(after.back()), sampleRecord(number)) << c.what;
    EXPECT_EQ(log.writeProblem(), std::nullopt) << c.what;
    if (std::string(c.what) == "rotated") {
      EXPECT_EQ(linesOf(file("audit-moved.jsonl")), before) << "the moved file keeps its lines";
    }
  }
  fs::remove_all(folder.path() + "-old");
}

}  // namespace
}  // namespace nurlo
