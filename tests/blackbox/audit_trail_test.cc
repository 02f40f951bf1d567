// The audit trail as a worker keeps it: never written through a link, kept
// private, and a failure to write said out loud instead of lost in silence.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "audit/audit_record.h"
#include "testing/audit_lines.h"
#include "testing/http_worker_process.h"
#include "testing/nurlo_process.h"
#include "testing/tool_reply.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 0777;
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string statusText(NurloProcess& worker) {
  json reply = worker.request("resources/read", {{"uri", "nurlo://status"}});
  return reply.at("result").at("contents").at(0).at("text").get<std::string>();
}

// The status text once the writer has caught up with the calls made so far.
std::string statusAfterWriting(NurloProcess& worker, bool expectFailure) {
  std::string text;
  for (int attempt = 0; attempt < 50; ++attempt) {
    text = statusText(worker);
    if ((text.find("\naudit=failing: ") != std::string::npos) == expectFailure) break;
    std::this_thread::sleep_for(100ms);
  }
  return text;
}

void callWait(NurloProcess& worker) { worker.request("tools/call", {{"name", "Wait"}, {"arguments", {{"seconds", 0}}}}); }

TEST(AuditTrail, SymlinkedAuditFileIsRefusedAndReportedUntilWritingWorksAgain) {
  TempDir home;
  const fs::path folder = fs::path(home.path()) / ".nurlo/audit";
  fs::create_directories(folder);
  const fs::path elsewhere = fs::path(home.path()) / "elsewhere.txt";
  writeFile(elsewhere, "untouched\n");
  fs::create_symlink(elsewhere, folder / "audit.jsonl");

  NurloProcess worker({.home = home.path()});
  worker.request("initialize", initializeParams());
  callWait(worker);
  callWait(worker);
  ASSERT_TRUE(worker.waitForStderr("is a symbolic link")) << worker.stderrText();
  const std::string status = statusAfterWriting(worker, true);
  EXPECT_NE(status.find("\naudit=failing: the audit file " + (folder / "audit.jsonl").string() + " is a symbolic link"),
            std::string::npos)
      << status;
  EXPECT_EQ(readFile(elsewhere), "untouched\n");

  // Once the link is gone, lines are written again and the status says nothing.
  fs::remove(folder / "audit.jsonl");
  callWait(worker);
  EXPECT_EQ(statusAfterWriting(worker, false).find("audit="), std::string::npos);
  EXPECT_NE(readFile(folder / "audit.jsonl").find("\"tool\":\"Wait\""), std::string::npos);
  EXPECT_EQ(readFile(elsewhere), "untouched\n");
  // Said once for the whole time lines were lost.
  EXPECT_EQ(occurrences(worker.stderrText(), "audit log: "), 1u) << worker.stderrText();
}

TEST(AuditTrail, SymlinkedAuditFolderIsNeitherWrittenNorPruned) {
  TempDir home;
  const fs::path other = fs::path(home.path()) / "other";
  fs::create_directories(other);
  // A full current file and more rotated files than are kept: a followed link
  // would rotate and prune here.
  writeFile(other / "audit.jsonl", std::string(2'100'000, 'x') + "\n");
  for (const char* name : {"audit-1.jsonl", "audit-2.jsonl", "audit-3.jsonl", "audit-4.jsonl", "audit-notes.txt"}) {
    writeFile(other / name, "keep\n");
  }
  fs::create_directories(fs::path(home.path()) / ".nurlo");
  fs::create_directory_symlink(other, fs::path(home.path()) / ".nurlo/audit");

  NurloProcess worker({.home = home.path()});
  worker.request("initialize", initializeParams());
  callWait(worker);
  ASSERT_TRUE(worker.waitForStderr("is a symbolic link")) << worker.stderrText();
  EXPECT_NE(statusAfterWriting(worker, true).find("\naudit=failing: the audit folder "), std::string::npos);
  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(other)) {
    ++entries;
    if (entry.path().filename() != "audit.jsonl") {
      EXPECT_EQ(readFile(entry.path()), "keep\n") << entry.path();
    }
  }
  EXPECT_EQ(entries, 6u);
  EXPECT_EQ(fs::file_size(other / "audit.jsonl"), 2'100'001u);
}

// A client cannot fill the disk through the audit: a call with a 3 MB
// argument name, or with 30,000 arguments, leaves one short line that still
// reads as a record, what the tool does not take counted, not shown.
TEST(AuditTrail, HugeArgumentsLeaveALineUnderTheBound) {
  json manyKeys = {{"seconds", 0}};
  for (int i = 0; i < 30'000; ++i) manyKeys["x" + std::to_string(i)] = std::string(100, 'v');
  struct Case {
    std::string name;
    json arguments;
    std::string leftOut;
  };
  const std::vector<Case> cases = {
      {"3 MB argument name", {{"seconds", 0}, {std::string(3'000'000, 'k'), 1}}, "[1 more argument]"},
      {"30,000 arguments", manyKeys, "[30000 more arguments]"},
  };
  NurloProcess worker({});
  worker.request("initialize", initializeParams());
  const fs::path file = fs::path(worker.home()) / ".nurlo/audit/audit.jsonl";
  for (const auto& [name, arguments, leftOut] : cases) {
    json reply = worker.request("tools/call", {{"name", "Wait"}, {"arguments", arguments}}, 60s);
    ASSERT_TRUE(reply.contains("result")) << name << ": " << reply.dump().substr(0, 300);
    const std::string text = readFile(file);
    ASSERT_TRUE(text.ends_with('\n')) << name;
    const std::string_view line = std::string_view(text).substr(0, text.size() - 1);
    const std::string_view written = line.substr(line.rfind('\n') + 1);  // the last line
    EXPECT_LT(written.size(), AuditLine::kMaxLineBytes) << name;
    const auto record = AuditLine::decode(written);
    ASSERT_TRUE(record) << name;
    EXPECT_EQ(record->tool, "Wait") << name;
    const json summary = json::parse(record->arguments);
    EXPECT_EQ(summary.value("seconds", ""), "0.0") << name;
    EXPECT_EQ(summary.value("…", ""), leftOut) << name << ": what is left out is counted";
    EXPECT_EQ(summary.size(), 2u) << name;
  }
}

TEST(AuditTrail, LooseFoldersAndFilesAreTightenedAtStart) {
  TempDir home;
  const fs::path support = fs::path(home.path()) / ".nurlo";
  fs::create_directories(support / "audit");
  fs::create_directories(support / "runtime/confirmations");
  writeFile(support / "audit/audit.jsonl", "");
  writeFile(support / "grants.json", "{}");
  writeFile(support / "ollama-bridge.command", "#!/bin/sh\n");
  const fs::path outside = fs::path(home.path()) / "outside.txt";
  writeFile(outside, "");
  fs::create_symlink(outside, support / "link.txt");
  for (const auto& path : {support, support / "audit", support / "runtime", support / "runtime/confirmations"}) {
    ::chmod(path.c_str(), 0755);
  }
  for (const auto& path : {support / "audit/audit.jsonl", support / "grants.json", outside}) ::chmod(path.c_str(), 0644);
  ::chmod((support / "ollama-bridge.command").c_str(), 0755);

  NurloProcess worker({.home = home.path()});
  worker.request("initialize", initializeParams());
  for (const auto& path : {support, support / "audit", support / "runtime", support / "runtime/confirmations"}) {
    EXPECT_EQ(modeOf(path), 0700u) << path;
  }
  EXPECT_EQ(modeOf(support / "audit/audit.jsonl"), 0600u);
  EXPECT_EQ(modeOf(support / "grants.json"), 0600u);
  EXPECT_EQ(modeOf(support / "ollama-bridge.command"), 0700u);
  EXPECT_EQ(modeOf(outside), 0644u) << "a link is not followed";
}

std::string toolCall(int id, const std::string& tool, const json& arguments) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", tool}, {"arguments", arguments}}}}
      .dump();
}

// Each of `sessions` new sessions (clients named `client` and a number) sends
// `callsEach` copies of one call, `pipelined` at a time, as fast as the server
// takes them; answers how many each had answered.
std::vector<int> flood(HTTPWorkerProcess& worker, const std::string& client, int sessions, int callsEach,
                       int pipelined, const std::string& tool, const json& arguments) {
  std::vector<int> answered(sessions, 0);
  std::vector<std::thread> floods;
  for (int s = 0; s < sessions; ++s) {
    floods.emplace_back([&, s] {
      HTTPTestClient connection("127.0.0.1", worker.port());
      const std::string session = worker.initialize(connection, client + "-" + std::to_string(s));
      if (session.empty()) return;
      const auto request = worker.post(toolCall(3, tool, arguments), session);
      while (answered[s] < callsEach) {
        const int batch = std::min(pipelined, callsEach - answered[s]);
        for (int i = 0; i < batch; ++i) connection.send(request);
        for (int i = 0; i < batch; ++i) {
          auto response = connection.readResponse(std::chrono::seconds(60));
          if (!response || response->status != 200) return;
          ++answered[s];
        }
      }
    });
  }
  for (auto& thread : floods) thread.join();
  return answered;
}

// Under deny, a copy that needs no question, made before each flood below.
void copyUnasked(HTTPWorkerProcess& worker) {
  writeFile(fs::path(worker.process().home()) / "source.txt", "copied\n");
  HTTPTestClient copier("127.0.0.1", worker.port());
  const std::string copierSession = worker.initialize(copier);
  ASSERT_FALSE(copierSession.empty());
  auto copied = copier.exchange(
      worker.post(toolCall(2, "files_copy", {{"from", "~/source.txt"}, {"to", "~/copied.txt"}}), copierSession));
  ASSERT_TRUE(copied && copied->status == 200);
  ASSERT_EQ(copied->body.find("\"isError\":true"), std::string::npos) << copied->body;
}

// 44,000 calls that change nothing, from a few sessions pipelining as fast as
// the server takes them, come after a write: the write's line is still in a
// kept file, and no file grew past the rotation size by more than its last line.
TEST(AuditTrail, AFloodOfWaitsOverHTTPLeavesAnEarlierWriteAndEveryFileWithinTheLimit) {
  HTTPWorkerProcess worker({}, "http", {{"QORVEL_CONFIRM", "allow"}});
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  HTTPTestClient writer("127.0.0.1", worker.port());
  const std::string writerSession = worker.initialize(writer);
  ASSERT_FALSE(writerSession.empty());
  auto wrote = writer.exchange(
      worker.post(toolCall(2, "files_write", {{"path", "~/kept.txt"}, {"content", "kept"}}), writerSession));
  ASSERT_TRUE(wrote && wrote->status == 200);
  ASSERT_EQ(wrote->body.find("\"isError\":true"), std::string::npos) << wrote->body;

  constexpr int kSessions = 4, kCallsEach = 11'000;
  const auto answered = flood(worker, "flooding-client", kSessions, kCallsEach, 200, "Wait", {{"seconds", 0}});
  for (int s = 0; s < kSessions; ++s) EXPECT_EQ(answered[s], kCallsEach) << "session " << s;

  size_t rotated = 0;
  bool writeKept = false;
  for (const auto& entry : fs::directory_iterator(fs::path(worker.process().home()) / ".nurlo/audit")) {
    const std::string name = entry.path().filename().string();
    const std::string text = readFile(entry.path());
    if (name.starts_with("audit-")) {
      ++rotated;
      const size_t lastLine = text.size() - 1 - text.rfind('\n', text.size() - 2);
      EXPECT_LT(text.size() - lastLine, 2'000'000u) << name << " holds " << text.size() << " bytes";
    } else {
      EXPECT_LT(text.size(), 2'000'000u + 32 * 1024) << name;
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      writeKept |= line.find("\"tool\":\"files_write\"") != std::string::npos;
    }
  }
  EXPECT_GE(rotated, 3u) << "the flood filled the kept files";
  EXPECT_TRUE(writeKept);
}

// Under deny, a copy that needs no question, then about 24,000 notifications
// from 24 sessions, each bringing a fresh action budget, their lines made
// long with every text the tool takes: the copy's line is still in a kept
// file.
TEST(AuditTrail, AFloodOfNotificationsLeavesTheRecordOfAnEarlierCopy) {
  HTTPWorkerProcess worker({}, "http", {{"QORVEL_CONFIRM", "deny"}});
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  const fs::path home = worker.process().home();
  ASSERT_NO_FATAL_FAILURE(copyUnasked(worker));

  const json notice = {
      {"message", std::string(120, 'm')}, {"title", std::string(120, 't')}, {"subtitle", std::string(120, 's')}};
  // Within a session's budget of 1000 actions.
  constexpr int kSessions = 24, kCallsEach = 990;
  const auto answered = flood(worker, "notifying-client", kSessions, kCallsEach, 100, "notify", notice);
  for (int s = 0; s < kSessions; ++s) EXPECT_EQ(answered[s], kCallsEach) << "session " << s;

  size_t rotated = 0;
  size_t notices = 0;
  bool copyKept = false;
  for (const auto& entry : fs::directory_iterator(home / ".nurlo/audit")) {
    if (entry.path().filename().string().starts_with("audit-")) ++rotated;
    std::istringstream lines(readFile(entry.path()));
    for (std::string line; std::getline(lines, line);) {
      copyKept |= line.find("\"tool\":\"files_copy\"") != std::string::npos;
      notices += line.find("\"tool\":\"notify\"") != std::string::npos;
    }
  }
  EXPECT_GE(rotated, 6u) << "the flood filled the kept files";
  EXPECT_LT(notices, size_t{kSessions} * kCallsEach) << "the flood's oldest files are gone";
  EXPECT_TRUE(copyKept);
}

// Under deny, after a copy: 198 calls from two sessions to create the home
// folder, which is there, each padded with 64 arguments of 2,000 bytes the
// tool does not take, enough to fill nine files were each line to carry them
// (few calls, each long: what a call costs the server, not its bytes, is what
// takes time). None changes anything, none fills its line with what it does
// not take, and the copy's line is still in a kept file.
TEST(AuditTrail, AFloodOfPaddedCallsThatChangeNothingLeavesTheRecordOfAnEarlierCopy) {
  HTTPWorkerProcess worker({}, "http", {{"QORVEL_CONFIRM", "deny"}});
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  const fs::path home = worker.process().home();
  ASSERT_NO_FATAL_FAILURE(copyUnasked(worker));

  json padded = {{"path", "~"}};
  for (int i = 0; i < 64; ++i) padded["unused" + std::to_string(i)] = std::string(2'000, 'u');
  constexpr int kSessions = 2, kCallsEach = 99;
  const auto answered = flood(worker, "padding-client", kSessions, kCallsEach, 100, "files_create_directory", padded);
  for (int s = 0; s < kSessions; ++s) EXPECT_EQ(answered[s], kCallsEach) << "session " << s;

  size_t made = 0, longest = 0, marked = 0;
  bool copyKept = false;
  for (const auto& entry : fs::directory_iterator(home / ".nurlo/audit")) {
    std::istringstream lines(readFile(entry.path()));
    for (std::string line; std::getline(lines, line);) {
      copyKept |= line.find("\"tool\":\"files_copy\"") != std::string::npos;
      if (line.find("\"tool\":\"files_create_directory\"") == std::string::npos) continue;
      ++made;
      longest = std::max(longest, line.size());
      marked += line.find("\"unchanged\":true") != std::string::npos;
    }
  }
  EXPECT_TRUE(copyKept);
  EXPECT_LT(longest, 1024u) << "arguments the tool does not take fill no line";
  EXPECT_EQ(marked, made) << "every call found the folder there and changed nothing";
}

// File calls that fail before touching anything are no acts, whatever their
// risk: each line says it changed nothing, and nothing was made on the way.
TEST(AuditTrail, FileCallsThatFailBeforeTouchingAnythingAreMarkedUnchanged) {
  NurloProcess worker({.env = {{"QORVEL_CONFIRM", "allow"}}});
  worker.request("initialize", initializeParams());
  const fs::path home = worker.home();
  writeFile(home / "plain", "plain");
  fs::create_directories(home / ".ssh");
  writeFile(home / ".ssh/id_rsa", "SECRET");
  fs::create_hard_link(home / ".ssh/id_rsa", home / "key");
  const std::string failed = "Execution failed: ";
  const struct {
    std::string tool;
    json arguments;
    std::string reply;  // its beginning
  } calls[] = {
      {"files_copy", {{"from", "~/missing"}, {"to", "~/copy"}}, failed},
      {"files_move", {{"from", "~/missing"}, {"to", "~/moved"}}, failed},
      {"files_rename", {{"from", "~/missing"}, {"to", "~/renamed"}}, failed},
      {"files_trash", {{"path", "~/missing"}}, failed},
      {"files_write", {{"path", "~/plain/inside"}, {"content", "x"}}, failed},
      {"files_create_directory", {{"path", "~/plain/inside"}}, failed},
      // Judged as the file opened, before a copy of it is made.
      {"files_copy", {{"from", "~/key"}, {"to", "~/stolen"}}, "Policy denied this action: "},
  };
  for (const auto& call : calls) {
    const ToolReply reply = callTool(worker, call.tool, call.arguments);
    EXPECT_TRUE(reply.text.starts_with(call.reply)) << call.tool << ": " << reply.text;
  }
  std::vector<json> lines;
  for (int attempt = 0; attempt < 100 && lines.size() < std::size(calls); ++attempt) {
    std::this_thread::sleep_for(50ms);
    lines = auditLines(home.string());
  }
  ASSERT_EQ(lines.size(), std::size(calls));
  for (size_t index = 0; index < lines.size(); ++index) {
    EXPECT_EQ(lines[index].value("tool", ""), calls[index].tool);
    EXPECT_EQ(lines[index].value("unchanged", false), true) << lines[index].dump();
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(home)) left.push_back(entry.path().filename().string());
  std::ranges::sort(left);
  EXPECT_EQ(left, (std::vector<std::string>{".nurlo", ".ssh", "key", "plain"}));
}

}  // namespace
}  // namespace nurlo::testing
