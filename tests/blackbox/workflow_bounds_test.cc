// What captures and recordings keep of a client's calls, read from the
// files a worker leaves in a fresh home: no typed text, no other client's
// calls, and files within their bounds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "support/file_io.h"
#include "testing/audit_lines.h"
#include "testing/http_test_client.h"
#include "testing/http_worker_process.h"
#include "testing/nurlo_process.h"
#include "testing/temp_dir.h"
#include "testing/tool_reply.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Every pending file as written, once the worker's writes have settled.
std::vector<std::string> pendingFiles(const std::string& home) {
  std::vector<std::string> files;
  const fs::path folder = fs::path(home) / ".nurlo/workflows/pending";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".json") files.push_back(FileIO::read(entry.path().string()).value_or(""));
  }
  return files;
}

// A worker over stdio in a fresh home whose captures close after 5 idle
// seconds, with the editor of the default desktop.
struct EditorWorker {
  TempDir home;
  std::optional<NurloProcess> worker;

  EditorWorker() {
    EXPECT_TRUE(FileIO::writeAtomically(home.file(".nurlo/config.json"), R"({"policy": {"capture_idle_gap": 5}})"));
    worker.emplace(NurloProcess::Options{.env = {{"QORVEL_CONFIRM", "allow"}}, .home = home.path()});
    worker->request("initialize", initializeParams());
  }
  ToolReply call(const std::string& tool, json arguments) {
    // Typing goes a key at a time: thousands of them take a while.
    return callTool(*worker, tool, std::move(arguments), std::chrono::seconds(180));
  }
  // Types into the editor and finds its text area, whose label the typing is.
  int64_t typed(const std::string& text) {
    EXPECT_FALSE(call("Type", {{"app", "TextEdit"}, {"text", text}}).isError);
    const ToolReply found = call("find_element", {{"app", "TextEdit"}, {"role", "AXTextArea"}});
    EXPECT_FALSE(found.isError) << found.text;
    return std::stoll(found.text);
  }
};

// Text typed into the editor becomes its text area's value, which a step's
// selector never holds: no pending capture keeps it, not in the steps that
// act on the area while the capture fills up, nor in the name of a capture
// that a step on the area opens (each tool whose sentence names its
// element), and every capture stays within its bound.
TEST(WorkflowBounds, TypedTextReachesNoCapture) {
  EditorWorker filling;
  const int64_t editor = filling.typed(std::string(8000, 'Q'));
  for (int call = 0; call < 300; ++call) filling.call("set_value", {{"elementId", editor}, {"value", "x"}});

  EditorWorker naming;
  const int64_t area = naming.typed("my secret note about the move");
  for (const char* tool : {"press_element", "read_text", "wait_for_element"}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5300));  // past the idle gap: the call opens a capture
    naming.call(tool, {{"elementId", area}, {"timeout", 0.1}});
  }

  for (EditorWorker* each : {&filling, &naming}) {
    const std::vector<std::string> files = pendingFiles(each->home.path());
    EXPECT_GE(files.size(), each == &filling ? 1u : 3u);
    for (const std::string& file : files) {
      EXPECT_LE(file.size(), 1024u * 1024u);
      EXPECT_EQ(file.find("QQQQQQQQ"), std::string::npos) << file.substr(0, 300);
      EXPECT_EQ(file.find("secret"), std::string::npos) << file.substr(0, 300);
    }
  }
}

// Over HTTP every client's calls pass one process: a recording holds only
// its own client's calls, another client's start neither ends nor joins it,
// and once its client has left, another may record.
TEST(WorkflowBounds, EachClientsRecordingHoldsItsOwnCalls) {
  TempDir home;
  ASSERT_TRUE(FileIO::writeAtomically(home.file("b-private-notes.txt"), "B's notes"));
  HTTPWorkerProcess worker({}, "http", {{"HOME", home.path()}, {"QORVEL_CONFIRM", "allow"}});
  ASSERT_TRUE(worker.listening());
  HTTPTestClient a("127.0.0.1", worker.port());
  HTTPTestClient b("127.0.0.1", worker.port());
  const std::string inA = worker.initialize(a, "client-a");
  const std::string inB = worker.initialize(b, "client-b");
  int next = 10;
  auto call = [&](HTTPTestClient& client, const std::string& session, const std::string& tool, json arguments) {
    json request = {{"jsonrpc", "2.0"}, {"id", next++}, {"method", "tools/call"},
                    {"params", {{"name", tool}, {"arguments", std::move(arguments)}}}};
    auto response = client.exchange(worker.post(request.dump(), session));
    if (!response || response->status != 200) return json();
    json result = response->json()["result"];
    return json{{"text", result["content"][0]["text"]}, {"isError", result.value("isError", false)}};
  };

  EXPECT_EQ(call(a, inA, "workflow_start_recording", {{"name", "A's recording"}})["isError"], false);
  call(b, inB, "files_read", {{"path", home.file("b-private-notes.txt")}});
  call(b, inB, "Type", {{"app", "TextEdit"}, {"text", "B typed this"}});
  call(a, inA, "files_list", {{"path", home.path()}});
  const json refused = call(b, inB, "workflow_start_recording", {{"name", "B's recording"}});
  EXPECT_EQ(refused["isError"], true);
  EXPECT_EQ(refused["text"],
            "Another client is recording a workflow, and one recording runs at a time. Start again once it stops.");
  EXPECT_EQ(call(b, inB, "workflow_stop_recording", json::object())["text"], "No workflow is being recorded.");
  call(b, inB, "find_element", {{"app", "TextEdit"}, {"role", "AXTextArea"}});
  const std::string saved = call(a, inA, "workflow_stop_recording", json::object())["text"];
  EXPECT_TRUE(saved.starts_with("Saved workflow \"A's recording\" (1 steps) as ")) << saved;
  const std::string id = saved.substr(saved.rfind(' ') + 1, 36);
  const std::string file = FileIO::read(home.file(".nurlo/workflows/" + id + ".json")).value_or("");
  EXPECT_NE(file.find("files_list"), std::string::npos);
  for (const char* theirs : {"b-private-notes", "files_read", "Type", "find_element"}) {
    EXPECT_EQ(file.find(theirs), std::string::npos) << theirs;
  }

  // A's client leaves while recording: B's start is taken.
  call(a, inA, "workflow_start_recording", {{"name", "Left behind"}});
  auto ended = a.exchange({"DELETE", "/mcp", {{"Host", "127.0.0.1:" + std::to_string(worker.port())}, {"MCP-Session-Id", inA}}, ""});
  ASSERT_TRUE(ended);
  EXPECT_EQ(call(b, inB, "workflow_start_recording", {{"name", "B's recording"}})["isError"], false);
  call(b, inB, "files_list", {{"path", home.path()}});
  EXPECT_TRUE(call(b, inB, "workflow_stop_recording", json::object())["text"].get<std::string>().starts_with(
      "Saved workflow \"B's recording\" (1 steps) as "));
}

// Every regular file under a folder, read whole.
std::vector<std::pair<std::string, std::string>> everyFile(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files.emplace_back(entry.path().string(), FileIO::read(entry.path().string()).value_or(""));
    }
  }
  return files;
}

// A step keeps no secret the audit line of the same call hides: a URL's
// credentials and secret-named parameters, a Shortcut's input and a
// script, in the capture, its name and the recording alike. No file under
// the home holds them, the audit's own line included; a replay of the
// recording stops before anything runs, naming the address it needs.
TEST(WorkflowBounds, NoSecretOfACallReachesAFile) {
  TempDir home;
  NurloProcess worker({.env = {{"QORVEL_CONFIRM", "allow"}}, .home = home.path()});
  worker.request("initialize", initializeParams());
  const std::vector<std::string> secrets = {"kz2user", "Kz2NAVPASS", "Kz2NAVTOKEN", "kq4user",
                                            "Kq4PASSWORD", "Kq4TOKEN", "Kq5FRAGMENT"};
  ASSERT_FALSE(callTool(worker, "workflow_start_recording", {{"name", "R"}}).isError);
  // The capture's first step: the one it is named after.
  callTool(worker, "navigate", {{"windowId", 1}, {"url", "https://kz2user:Kz2NAVPASS@example.com/?token=Kz2NAVTOKEN"}});
  const std::string withCredentials = "http://kq4user:Kq4PASSWORD@127.0.0.1:9/p?token=Kq4TOKEN";
  const ToolReply fetched = callTool(worker, "fetch_url", {{"url", withCredentials}});
  EXPECT_NE(fetched.text.find("URLs with embedded credentials are not allowed."), std::string::npos) << fetched.text;
  callTool(worker, "fetch_url", {{"url", "http://[::1]:9/cb#state=1&Access_Token=Kq5FRAGMENT"}});
  callTool(worker, "adapter_invoke", {{"app", "chrome"}, {"operation", "eval"}, {"js", "'Kq6' + 'SCRIPT'"}});
  callTool(worker, "shortcuts_run", {{"name", "Nothing"}, {"input", "Kq7INPUT"}});
  const ToolReply stopped = callTool(worker, "workflow_stop_recording");
  ASSERT_TRUE(stopped.text.starts_with("Saved workflow \"R\" (5 steps) as ")) << stopped.text;
  const std::string id = stopped.text.substr(stopped.text.rfind(' ') + 1, 36);
  const ToolReply replayed = callTool(worker, "workflow_run", {{"id", id}});
  EXPECT_TRUE(replayed.isError);
  EXPECT_TRUE(replayed.text.starts_with("Step 1 (navigate) needs url, which was hidden when it was recorded."))
      << replayed.text;

  const std::vector<std::string> pending = pendingFiles(home.path());
  ASSERT_EQ(pending.size(), 1u);
  const json capture = json::parse(pending[0]);
  EXPECT_TRUE(capture["name"].get<std::string>().starts_with("Open [redacted ")) << capture["name"];
  const json saved = json::parse(FileIO::read(home.file(".nurlo/workflows/" + id + ".json")).value_or("{}"));
  for (const json& document : {capture, saved}) {
    ASSERT_EQ(document["steps"].size(), 5u);
    const json& steps = document["steps"];
    EXPECT_TRUE(steps[3]["arguments"]["js"].get<std::string>().starts_with("[redacted ")) << steps[3];
    EXPECT_EQ(steps[4]["arguments"]["input"], "[redacted 8]");
    EXPECT_EQ(steps[4]["arguments"]["name"], "Nothing");
  }
  const std::vector<json> audit = auditLines(home.path());
  ASSERT_GE(audit.size(), 6u);
  EXPECT_EQ(audit[2]["tool"], "fetch_url");
  EXPECT_EQ(audit[2]["arguments"], "{\"url\":\"[redacted " + std::to_string(withCredentials.size()) + " chars]\"}");
  for (const auto& [path, bytes] : everyFile(home.path())) {
    for (const std::string& secret : secrets) {
      EXPECT_EQ(bytes.find(secret), std::string::npos) << secret << " in " << path;
    }
  }
}

// Keys pressed into a secure text field are a password: the audit hides
// every value of the call, and so does its step, but the element's id.
TEST(WorkflowBounds, KeysPressedIntoASecureFieldReachNoFile) {
  TempDir home;
  ASSERT_TRUE(FileIO::writeAtomically(home.file("scene.json"), R"({
    "displays": [{"frame": [0, 0, 1440, 900], "scale": 2}],
    "applications": [
      {"pid": 500, "bundleId": "com.example.login", "name": "Login", "frontmost": true,
       "windows": [{"title": "Sign in", "frame": [100, 100, 400, 300], "main": true, "children": [
         {"role": "AXSecureTextField", "title": "Password", "frame": [20, 60, 300, 24]}]}]}
    ]})"));
  NurloProcess worker(
      {.env = {{"QORVEL_CONFIRM", "allow"}, {"NURLO_SCENE", home.file("scene.json")}}, .home = home.path()});
  worker.request("initialize", initializeParams());
  const ToolReply found = callTool(worker, "find_element", {{"app", "Login"}, {"role", "AXSecureTextField"}});
  ASSERT_FALSE(found.isError) << found.text;
  const int64_t field = std::stoll(found.text);
  callTool(worker, "Shortcut", {{"elementId", field}, {"keys", json::array({"Kz9PRESSED"})}});
  const std::vector<std::string> pending = pendingFiles(home.path());
  ASSERT_EQ(pending.size(), 1u);
  const json step = json::parse(pending[0])["steps"][0];
  EXPECT_EQ(step["tool"], "Shortcut");
  EXPECT_EQ(step["arguments"]["keys"], "[redacted 0]");
  EXPECT_EQ(step["arguments"]["elementId"], std::to_string(field));
  for (const auto& [path, bytes] : everyFile(home.path())) {
    EXPECT_EQ(bytes.find("Kz9PRESSED"), std::string::npos) << path;
  }
}

// Over HTTP every client's calls pass one process: each client's actions
// join a capture of its own, and its audit lines name its own capture.
TEST(WorkflowBounds, EachClientsCallsJoinItsOwnCapture) {
  TempDir home;
  HTTPWorkerProcess worker({}, "http", {{"HOME", home.path()}, {"QORVEL_CONFIRM", "allow"}});
  ASSERT_TRUE(worker.listening());
  HTTPTestClient a("127.0.0.1", worker.port());
  HTTPTestClient b("127.0.0.1", worker.port());
  const std::string inA = worker.initialize(a, "client-A");
  const std::string inB = worker.initialize(b, "client-B");
  int next = 10;
  auto call = [&](HTTPTestClient& client, const std::string& session, const std::string& tool, json arguments) {
    json request = {{"jsonrpc", "2.0"}, {"id", next++}, {"method", "tools/call"},
                    {"params", {{"name", tool}, {"arguments", std::move(arguments)}}}};
    auto response = client.exchange(worker.post(request.dump(), session));
    EXPECT_TRUE(response && response->status == 200);
  };
  call(a, inA, "invoke_menu", {{"app", "Finder"}, {"menu", "File"}, {"item", "New Folder"}});
  call(b, inB, "files_create_directory", {{"path", home.file("b-private-folder")}});
  call(b, inB, "notify", {{"title", "b-note-one"}, {"message", "B's"}});
  call(a, inA, "notify", {{"title", "a-note"}, {"message", "A's"}});
  call(b, inB, "notify", {{"title", "b-note-two"}, {"message", "B's"}});

  std::map<std::string, json> byClient;
  for (const std::string& file : pendingFiles(home.path())) {
    const json capture = json::parse(file);
    byClient[capture.value("capturedFrom", "")] = capture;
  }
  ASSERT_EQ(byClient.size(), 2u);
  const json& ofA = byClient["client-A"];
  const json& ofB = byClient["client-B"];
  EXPECT_EQ(ofA["steps"].size(), 2u);
  EXPECT_EQ(ofA.dump().find("b-"), std::string::npos) << ofA.dump();
  EXPECT_EQ(ofB["steps"].size(), 3u);
  EXPECT_EQ(ofB.dump().find("a-note"), std::string::npos) << ofB.dump();
  const std::vector<json> audit = auditLines(home.path());
  ASSERT_EQ(audit.size(), 5u);
  for (const json& line : audit) {
    EXPECT_EQ(line.value("captureId", ""), (line["client"] == "client-A" ? ofA : ofB)["id"].get<std::string>())
        << line.dump();
  }
}

// One character of a hundred thousand combining marks, read by a saved
// workflow's step run after run: its run log stays small.
TEST(WorkflowBounds, RunTextsAreBoundInBytes) {
  TempDir home;
  std::string marks = "a";
  for (int each = 0; each < 100'000; ++each) marks += "\u0301";
  ASSERT_TRUE(FileIO::writeAtomically(home.file("marks.txt"), marks));
  NurloProcess worker({.env = {{"QORVEL_CONFIRM", "allow"}}, .home = home.path()});
  worker.request("initialize", initializeParams());
  callTool(worker, "workflow_start_recording", {{"name", "Marks"}});
  EXPECT_FALSE(callTool(worker, "files_read", {{"path", home.file("marks.txt")}}).isError);
  const ToolReply stopped = callTool(worker, "workflow_stop_recording");
  const std::string id = stopped.text.substr(stopped.text.rfind(' ') + 1, 36);
  for (int run = 0; run < 50; ++run) ASSERT_FALSE(callTool(worker, "workflow_run", {{"id", id}}).isError) << run;
  const auto runs = FileIO::read(home.file(".nurlo/workflows/runs/" + id + ".json"));
  ASSERT_TRUE(runs);
  EXPECT_LT(runs->size(), 2'000'000u);
  EXPECT_LT(callTool(worker, "workflow_history", {{"id", id}, {"limit", 50}}).text.size(), 2'000'000u);
}

// A client that leaves as its start arrives leaves no recording behind that
// nobody could end: whichever of the two the server takes first, a later
// client records. Each way of leaving sends the start and the leaving at one
// moment, round after round, to meet the window between them.
TEST(WorkflowBounds, AClientLeavingAsItStartsLeavesNoRecordingBehind) {
  TempDir home;
  HTTPWorkerProcess worker({}, "http", {{"HOME", home.path()}, {"QORVEL_CONFIRM", "allow"}});
  ASSERT_TRUE(worker.listening());
  const std::string host = "127.0.0.1:" + std::to_string(worker.port());
  const std::string start =
      json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/call"},
           {"params", {{"name", "workflow_start_recording"}, {"arguments", {{"name", "Left behind"}}}}}}
          .dump();
  auto ending = [&](const std::string& session) {
    return HTTPTestRequest{"DELETE", "/mcp", {{"Host", host}, {"MCP-Session-Id", session}}, ""};
  };
  struct Leaving {
    const char* how;
    bool closesMidCall;  // the start's connection closes as soon as it is sent
  };
  for (const Leaving& leaving : {Leaving{"ended by DELETE", false}, Leaving{"gone mid-call, then DELETE", true}}) {
    SCOPED_TRACE(leaving.how);
    for (int round = 0; round < 100; ++round) {
      HTTPTestClient a("127.0.0.1", worker.port());
      HTTPTestClient ender("127.0.0.1", worker.port());
      const std::string session = worker.initialize(a, "client-a");
      ASSERT_FALSE(session.empty());
      const std::string starting = requestText(worker.post(start, session));
      const std::string ended = requestText(ending(session));
      std::atomic<int> ready = 0;
      std::thread starter([&] {
        ++ready;
        while (ready < 2) {
        }
        if (leaving.closesMidCall) {
          a.sendAndClose(starting);
        } else {
          a.sendRaw(starting);
          a.readResponse();
        }
      });
      ++ready;
      while (ready < 2) {
      }
      ender.sendRaw(ended);
      auto answer = ender.readResponse();
      starter.join();
      ASSERT_TRUE(answer);
      ASSERT_EQ(answer->status, 200);
    }
  }

  HTTPTestClient c("127.0.0.1", worker.port());
  const std::string inC = worker.initialize(c, "client-c");
  auto call = [&](const std::string& tool, json arguments) {
    json request = {{"jsonrpc", "2.0"}, {"id", 3}, {"method", "tools/call"},
                    {"params", {{"name", tool}, {"arguments", std::move(arguments)}}}};
    auto response = c.exchange(worker.post(request.dump(), inC));
    return response && response->status == 200
               ? response->json()["result"]["content"][0]["text"].get<std::string>()
               : std::string();
  };
  EXPECT_EQ(call("workflow_start_recording", {{"name", "C's recording"}}),
            "Recording workflow \"C's recording\". Semantic actions will be stored as selectors rather than "
            "coordinates where possible.");
  const std::string saved = call("workflow_stop_recording", json::object());
  EXPECT_TRUE(saved.starts_with("Saved workflow \"C's recording\" (0 steps) as ")) << saved;
}

}  // namespace
}  // namespace nurlo::testing
