// The worker as an MCP client sees it: spawned over pipes with a fresh HOME.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "testing/app_presence.h"
#include "testing/nurlo_process.h"
#include "testing/tool_reply.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;

// Both spellings must print the version and nothing else on standard output, since the whole
// output is compared. The same version literal stands in the identity test that follows, so a new
// version changes both.
TEST(StdioWorker, VersionPrintsAndExits) {
  for (const char* flag : {"--version", "-v"}) {
    auto result = runNurlo({.args = {flag}});
    EXPECT_TRUE(result.status.exited);
    EXPECT_EQ(result.status.code, 0);
    EXPECT_EQ(result.out, "0.3.0\n");
  }
}

TEST(StdioWorker, InitializeAnswersIdentityInstructionsAndCapabilities) {
  NurloProcess worker({});
  json reply = worker.request("initialize", initializeParams("Example", "2025-06-18"));
  const json& result = reply.at("result");
  // The requested version comes back as it was asked for, which makes this the 2025-06-18 case
  // that the negotiation table leaves out.
  EXPECT_EQ(result["protocolVersion"], "2025-06-18");
  EXPECT_EQ(result["serverInfo"], json({{"name", "nurlo"}, {"version", "0.3.0"}}));
  // Compared as a whole object, so a capability added to or dropped from the answer fails here,
  // not just a changed flag.
  EXPECT_EQ(result["capabilities"],
            json::parse(R"({"tools":{"listChanged":false},"resources":{"subscribe":false,"listChanged":false}})"));
  std::string instructions = result["instructions"];
  EXPECT_EQ(instructions,
            "Prefer Accessibility tools over coordinate clicks. Shell, audio and screenshots are gated by policy. "
            "Do not ask the user to paste passwords into tools. Emergency stop is Control-Option-Shift-Escape and "
            "cannot be cleared by a tool.");
  // Pins the length in bytes apart from the wording: an edit that changes the server's text and
  // the literal above together must still change this number.
  EXPECT_EQ(instructions.size(), 230u);
}

// A version the server knows is echoed back, and one it does not know is answered with 2025-11-25
// instead of an error: a client asking for 1999-01-01 gets that, and may then decide whether to go
// on.
TEST(StdioWorker, NegotiatesTheProtocolVersion) {
  struct Case {
    const char* requested;
    const char* answered;
  } cases[] = {
      {"2025-11-25", "2025-11-25"},
      {"2025-03-26", "2025-03-26"},
      {"2024-11-05", "2024-11-05"},
      {"1999-01-01", "2025-11-25"},
  };
  for (const auto& c : cases) {
    // Each case needs a process of its own, because a worker refuses a second initialize.
    NurloProcess worker({});
    json reply = worker.request("initialize", initializeParams("x", c.requested));
    EXPECT_EQ(reply["result"]["protocolVersion"], c.answered) << c.requested;
  }
}

// Nothing but a ping is answered before the client has said who it is, and
// once it has, it cannot say it again under another name.
TEST(StdioWorker, InitializeComesFirstAndOnlyOnce) {
  NurloProcess worker({});
  const json session = {{"uri", "nurlo://session"}};
  // The parameters are well formed, so a refusal can come from nothing but the missing initialize.
  const std::pair<std::string, json> early[] = {
      {"tools/call", {{"name", "system_info"}, {"arguments", json::object()}}},
      {"resources/read", session},
      {"tools/list", json::object()},
      {"resources/list", json::object()},
  };
  for (const auto& [method, params] : early) {
    json reply = worker.request(method, params);
    // Code and message are compared together, and -32600 is also the code for a repeated
    // initialize, so the message is what tells the two refusals apart.
    EXPECT_EQ(reply["error"], json({{"code", -32600}, {"message", "Server not initialized"}})) << method << reply;
  }
  EXPECT_EQ(worker.request("ping")["result"], json::object());

  EXPECT_TRUE(worker.request("initialize", initializeParams("first")).contains("result"));
  json again = worker.request("initialize", initializeParams("second"));
  EXPECT_EQ(again["error"], json({{"code", -32600}, {"message", "Server already initialized"}})) << again;

  // The refused second initialize must leave no trace. The first name is looked for in two places
  // the worker keeps it: the session resource here, and the runtime file named after its process
  // id below.
  json read = worker.request("resources/read", session);
  std::string text = read["result"]["contents"][0]["text"];
  EXPECT_NE(text.find("\nclient=first\n"), std::string::npos) << text;
  json call = worker.request("tools/call", {{"name", "system_info"}, {"arguments", json::object()}});
  EXPECT_TRUE(call.contains("result")) << call;
  std::string marker = std::to_string(worker.pid());
  std::ifstream in(worker.home() + "/.nurlo/runtime/server-" + marker);
  // The parse does not throw, but value() does on a result that is not an object, so a missing or
  // malformed file still fails the test.
  EXPECT_EQ(json::parse(in, nullptr, false).value("clientName", ""), "first");
}

TEST(StdioWorker, ListsAndReadsResources) {
  NurloProcess worker({});
  worker.request("initialize", initializeParams("Example"));
  json list = worker.request("resources/list");
  // The order of the two resources counts, as arrays compare element by element, while the order
  // of the keys inside each does not.
  EXPECT_EQ(list["result"], json::parse(R"({"resources":[
      {"name":"status","uri":"nurlo://status","description":"Server and permission status. No secrets."},
      {"name":"session","uri":"nurlo://session","description":"Current session snapshot without grants secrets."}]})"));

  // Takes the text out of a reply that must be a result: at() throws on an error reply, so each
  // use also checks that the read succeeded. The text is returned as a copy, since the reply ends
  // with the lambda.
  auto read = [&](const std::string& uri) {
    json reply = worker.request("resources/read", {{"uri", uri}});
    const json& contents = reply.at("result").at("contents");
    EXPECT_EQ(contents.size(), 1u);
    EXPECT_EQ(contents[0]["uri"], uri);
    EXPECT_EQ(contents[0]["mimeType"], "text/plain");
    return contents[0]["text"].get<std::string>();
  };

  std::string snapshot = read("nurlo://session");
  // No tool has been called yet, so the counter is 0 and the tool idle: the initialize, the list
  // and this read itself are not counted as actions.
  EXPECT_NE(snapshot.find("\nclient=Example\nactions=0\nemergency_stop=false\ntool=idle"), std::string::npos)
      << snapshot;
  EXPECT_TRUE(snapshot.starts_with("id=")) << snapshot;
  // Skips the 3 characters of "id=" and asks for 36 more; a snapshot shorter than 39 characters
  // would give a shorter piece and fail.
  EXPECT_EQ(snapshot.substr(3, 36).size(), 36u);

  // An unknown address is answered with a result carrying this text, not with a protocol error, or
  // read() would have thrown at "result".
  EXPECT_EQ(read("nurlo://nothing"), "Unknown resource");
  EXPECT_NE(read("nurlo://status").find("emergency_stop=off"), std::string::npos);
}

// A server that answers yes to every confirmation says so once at start;
// its status is the text system_info gives, whatever the mode.
TEST(StdioWorker, SaysHowConfirmationsAreAnswered) {
  const std::string allowLine =
      "nurlo: Confirmation mode is allow: every call that would ask you runs without asking. Use it only for trying "
      "nurlo out.\n";
  // No value leaves the variable out of the options. The capital in "Allow" is deliberate input:
  // the mode must be recognised in that spelling too.
  const std::pair<std::optional<std::string>, bool> cases[] = {{std::nullopt, false}, {"deny", false}, {"Allow", true}};
  for (const auto& [confirm, allow] : cases) {
    SCOPED_TRACE(confirm.value_or("unset"));
    NurloProcess::Options options;
    if (confirm) options.env["QORVEL_CONFIRM"] = *confirm;
    NurloProcess worker(options);
    worker.request("initialize", initializeParams());
    json reply = worker.request("resources/read", {{"uri", "nurlo://status"}});
    const std::string status = reply["result"]["contents"][0]["text"].get<std::string>();
    ToolReply info = callTool(worker, "system_info", json::object(), std::chrono::seconds(60));
    EXPECT_FALSE(info.isError);
    // The status was read before the tool ran, so the two texts match only if the call itself
    // changes nothing that the status reports.
    EXPECT_EQ(status, info.text);
    EXPECT_TRUE(status.ends_with("\nemergency_stop=off")) << status;
    const std::string err = worker.stderrText();
    const size_t said = err.find(allowLine);
    EXPECT_EQ(said != std::string::npos, allow) << err;
    if (said != std::string::npos) {
      // The first and last occurrence are at the same place only if there is one. The text was
      // collected after a resource read and a tool call, so a notice repeated by either would
      // show.
      EXPECT_EQ(said, err.rfind(allowLine)) << "said once";
    }
  }
}

// The desktop is made on first use, so a scene that would not load is found
// only then; the status resource keeps saying so after its one warning.
TEST(StdioWorker, StatusSaysWhenTheSceneDidNotLoad) {
  TempDir folder;
  const std::string broken = folder.file("broken.json");
  // Valid JSON that must still be refused as a scene, whereas the other failing case names a file
  // that is never created. Both have to end in the same status line.
  std::ofstream(broken) << R"({"applications": [{"name": "Finder", "pid": 0}]})";
  const std::string missing = folder.file("missing.json");
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, false}, {broken, true}, {missing, true}};
  for (const auto& [scene, fails] : cases) {
    SCOPED_TRACE(scene.value_or("no scene"));
    NurloProcess::Options options;
    if (scene) options.env["NURLO_SCENE"] = *scene;
    NurloProcess worker(options);
    worker.request("initialize", initializeParams());
    // Nothing has used a tool yet, so reading the status must itself bring out the failed load.
    json reply = worker.request("resources/read", {{"uri", "nurlo://status"}});
    std::string status = reply["result"]["contents"][0]["text"].get<std::string>();
    auto line = status.find("\nscene=cannot load the desktop scene, using the default desktop: ");
    EXPECT_EQ(line != std::string::npos, fails) << status;
    if (fails) {
      // The search starts at the scene line, so the path has to follow it; a mention earlier in
      // the status does not count.
      EXPECT_NE(status.find(*scene, line), std::string::npos) << "names the file: " << status;
    }
  }
}

TEST(StdioWorker, AnswersProtocolErrors) {
  NurloProcess worker({});
  worker.request("initialize", initializeParams());
  // Sent as a raw line because it cannot be built as a message, and read with readMessage because
  // its answer has no id to match: the id could not be parsed, so it comes back null.
  worker.sendLine("{not json");
  auto parseError = worker.readMessage();
  ASSERT_TRUE(parseError);
  EXPECT_EQ((*parseError)["error"]["code"], -32700);
  EXPECT_TRUE((*parseError)["id"].is_null());

  EXPECT_EQ(worker.request("no/such/method")["error"]["code"], -32601);
  // The session outlives the bad line and the unknown method: the same worker goes on answering.
  EXPECT_EQ(worker.request("ping")["result"], json::object());
  // A known method without its uri is a parameter error, -32602, unlike the unknown uri, which
  // gets a normal result.
  EXPECT_EQ(worker.request("resources/read", json::object())["error"]["code"], -32602);

  // A notification is never answered; the ping after it is.
  worker.send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
  EXPECT_EQ(worker.request("ping")["result"], json::object());
}

// Over a pipe, and over a socket whose answers' direction stays open after
// the client ends its own (as Node's child stdio does): both are a normal end,
// never taken for a read error to rebuild from.
class StdioClose : public ::testing::TestWithParam<bool> {};

TEST_P(StdioClose, ClosingStdinEndsTheProcessCleanly) {
  NurloProcess worker({.socketStdio = GetParam()});
  // An answered ping shows that the worker is serving before its input ends. No initialize is
  // needed, so a client that leaves this early is a normal end as well.
  worker.request("ping");
  worker.closeStdin();
  ExitStatus status = worker.wait();
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 0);
  std::string err = worker.stderrText();
  auto shell = err.find("nurlo: Shell is disabled. Set QORVEL_SHELL=1 to advertise it.\n");
  auto closed = err.find("] the MCP client closed stdin. This is a normal shutdown.\n");
  auto over = err.find("] the MCP session is over; shutting the process down.\n");
  ASSERT_NE(shell, std::string::npos) << err;
  ASSERT_NE(closed, std::string::npos) << err;
  ASSERT_NE(over, std::string::npos) << err;
  // The three lines must come in this order: the notice from the start, then the closed input,
  // then the end of the session.
  EXPECT_LT(shell, closed);
  EXPECT_LT(closed, over);
  // Stamped with the time since the process started, which a loaded
  // machine may stretch past a second before the client is done.
  EXPECT_TRUE(std::regex_search(err, std::regex(R"(nurlo: \[lifecycle \+\d+\.\ds\])"))) << err;
  EXPECT_EQ(err.find("NOT hung up"), std::string::npos) << err;
}

// A client that closes its input in the middle of a long call has gone: the
// call is stopped and the worker ends, instead of outliving it by minutes.
TEST_P(StdioClose, ClosingStdinMidCallCancelsTheCallAndEnds) {
  NurloProcess worker({.socketStdio = GetParam()});
  worker.request("initialize", initializeParams());
  // Sent without waiting for the answer, which would take 300 seconds. The session reads below go
  // over the same connection, so they also need the worker to read on while this call runs.
  worker.send({{"jsonrpc", "2.0"}, {"id", 7}, {"method", "tools/call"},
               {"params", {{"name", "Wait"}, {"arguments", {{"seconds", 300}}}}}});
  auto waiting = [&] {
    json read = worker.request("resources/read", {{"uri", "nurlo://session"}});
    return read.dump().find("tool=Wait") != std::string::npos;
  };
  // Polls up to 200 times, 25 ms apart, so about 5 seconds plus the time of the reads. The
  // assertion below asks once more, so the call must still be running then.
  for (int i = 0; i < 200 && !waiting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(waiting());

  const auto closed = std::chrono::steady_clock::now();
  worker.closeStdin();
  ExitStatus status = worker.wait(std::chrono::seconds(60));
  const auto took = std::chrono::steady_clock::now() - closed;
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 0);
  // Far below the 300 seconds asked for, so the worker cannot have ended by letting the wait run
  // out.
  EXPECT_LT(took, std::chrono::seconds(60));
  std::string err = worker.stderrText();
  // The count is 1 because the session reads have all been answered by now; the Wait is the one
  // call left.
  EXPECT_NE(err.find("] cancelling the 1 call the client left running.\n"), std::string::npos) << err;
  EXPECT_NE(err.find("] the MCP session is over; shutting the process down.\n"), std::string::npos) << err;
  // The client may still be reading: it is told the call was stopped.
  const std::string out = worker.stdoutText();
  EXPECT_NE(out.find(R"("id":7)"), std::string::npos) << out;
  EXPECT_NE(out.find("Wait interrupted. Stopped by the server: "), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(StdioWorker, StdioClose, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "SocketPair" : "Pipe"; });

TEST(StdioWorker, StopSignalsEndWithTheirLineAndStatusZero) {
  for (int number : {SIGTERM, SIGINT, SIGHUP}) {
    NurloProcess worker({});
    worker.request("ping");  // serving, so the handlers are installed
    worker.signal(number);
    ExitStatus status = worker.wait();
    EXPECT_TRUE(status.exited) << number;
    // The default action of all three signals kills the process, so an exit with status 0 shows
    // that the worker handled the signal itself.
    EXPECT_EQ(status.code, 0) << number;
    std::string name = number == SIGTERM ? "SIGTERM" : number == SIGINT ? "SIGINT" : "SIGHUP";
    EXPECT_NE(worker.stderrText().find("] received " + name +
                                       ". This is a request to stop, not a crash: the app's Emergency Stop and "
                                       "Reload MCP clients send it to every running worker, and so does the system at "
                                       "logout. Exiting cleanly so the client can start a fresh process.\n"),
              std::string::npos)
        << worker.stderrText();
  }
}

// A stop signal that comes while a question waits for the user takes the
// question back before the worker ends: the mailbox holds no card for an
// answer nobody would read, and the application is told at once.
TEST(StdioWorker, StopSignalsTakeBackTheQuestionAWorkerWaitsOn) {
  for (int number : {SIGTERM, SIGINT, SIGHUP}) {
    NurloProcess worker({.env = {{"QORVEL_CONFIRM", "prompt"}}});
    markAppRunning(worker.home());
    worker.request("initialize", initializeParams("signal-test"));
    worker.send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
    worker.send({{"jsonrpc", "2.0"},
                 {"id", 2},
                 {"method", "tools/call"},
                 {"params",
                  {{"name", "files_write"}, {"arguments", {{"path", worker.home() + "/a.txt"}, {"content", "a\n"}}}}}});
    const std::filesystem::path mailbox = worker.home() + "/.nurlo/runtime/confirmations";
    // With the error code, a mailbox folder that does not exist reads as empty instead of
    // throwing, which suits the check after the exit as well as the one before it.
    const auto asked = [&] {
      std::error_code error;
      for (const auto& entry : std::filesystem::directory_iterator(mailbox, error)) {
        if (entry.path().extension() == ".json") return true;
      }
      return false;
    };
    // asked() looks once and does not poll, so the worker must have put its card in the mailbox
    // before it prints this line.
    ASSERT_TRUE(worker.waitForStderr("waiting up to")) << number << worker.stderrText();
    ASSERT_TRUE(asked()) << number;
    worker.signal(number);
    ExitStatus status = worker.wait();
    EXPECT_TRUE(status.exited && status.code == 0) << number;
    EXPECT_FALSE(asked()) << number;
    // Taking the question back must not count as a yes: the file was never written.
    EXPECT_FALSE(std::filesystem::exists(worker.home() + "/a.txt")) << number;
  }
}

TEST(StdioWorker, ServesARegularFileToItsEnd) {
  TempDir dir;
  std::string input = dir.file("requests.jsonl");
  std::ofstream(input) << json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "ping"}}.dump() << "\n"
                       << json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "resources/list"}}.dump() << "\n";
  // No initialize is sent, and the checks look for the ids alone, so an error answer to the second
  // request counts as an answer too.
  auto result = runNurlo({.args = {"--app-stdio"}, .stdinFile = input});
  EXPECT_TRUE(result.status.exited);
  EXPECT_EQ(result.status.code, 0);
  EXPECT_NE(result.out.find(R"("id":1)"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find(R"("id":2)"), std::string::npos) << result.out;
  // The end of a regular file has a message of its own, apart from the one for a client that
  // closed its pipe.
  EXPECT_NE(result.err.find("] standard input reached its end and is not a client pipe, so there is nothing left "
                            "to serve. Exiting.\n"),
            std::string::npos)
      << result.err;
}

TEST(StdioWorker, AnswersEveryRequestSentBeforeTheClientClosedStdin) {
  NurloProcess worker({});
  worker.request("initialize", initializeParams());
  worker.send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
               {"params", {{"name", "Wait"}, {"arguments", {{"seconds", 0.3}}}}}});
  worker.send({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/call"},
               {"params", {{"name", "system_info"}, {"arguments", json::object()}}}});
  // The 0.3 second wait is most likely still running when the input ends. A call stopped by the
  // server is answered under its id as well, so what is required is an answer to each request, not
  // a finished wait.
  worker.closeStdin();
  EXPECT_EQ(worker.wait().code, 0);
  std::string out = worker.stdoutText();
  EXPECT_NE(out.find(R"("id":1)"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("id":2)"), std::string::npos) << out;
}

// The thread that reads a call answers it once another reads on: a long call
// holds up nothing sent after it, every line of a burst read at once is
// answered, and each call leaves its one audit line.
TEST(StdioWorker, ALongCallHoldsUpNoLaterMessage) {
  NurloProcess worker({});
  worker.request("initialize", initializeParams());
  worker.send({{"jsonrpc", "2.0"}, {"id", 1000}, {"method", "tools/call"},
               {"params", {{"name", "Wait"}, {"arguments", {{"seconds", 2}}}}}});
  constexpr int kQuick = 40;
  std::string burst;
  for (int id = 1; id <= kQuick; ++id) {
    // Odd ids wait zero seconds and even ids ask for system_info, so the 40 quick calls are 20 of
    // each kind.
    const json params = id % 2 ? json{{"name", "Wait"}, {"arguments", {{"seconds", 0}}}}
                               : json{{"name", "system_info"}, {"arguments", json::object()}};
    const json call = {{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", params}};
    burst += call.dump() + "\n";
  }
  // The last line goes without a newline, which sendLine adds, so the whole burst is written in
  // one piece.
  burst += json({{"jsonrpc", "2.0"}, {"id", kQuick + 1}, {"method", "ping"}}).dump();
  worker.sendLine(burst);

  std::set<int> answered;
  // Collects 41 different ids, the 40 calls and the ping, in whatever order they come. A repeated
  // id does not move the count on, and a missing one ends in the assertion on readMessage. All
  // must arrive before the 2 second wait is over.
  while (answered.size() < kQuick + 1) {
    auto message = worker.readMessage();
    ASSERT_TRUE(message) << "answered so far: " << answered.size();
    ASSERT_NE(message->at("id"), 1000) << "the long call came back before the quick ones";
    answered.insert(message->at("id").get<int>());
  }
  auto last = worker.readMessage();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->at("id"), 1000);
  // The full text shows that the long call ran its whole time and was not cut short by the burst.
  EXPECT_EQ(last->at("result").at("content").at(0).at("text"), "Waited 2.0s");

  std::ifstream audit(worker.home() + "/.nurlo/audit/audit.jsonl");
  int lines = 0;
  for (std::string line; std::getline(audit, line);) ++lines;
  // 40 quick calls and the long one make 41 lines; the ping is no tool call and leaves none.
  EXPECT_EQ(lines, kQuick + 1);
}

// An unknown tool is reported inside a result, with isError set and the reason as text, whereas an
// unknown method gets the protocol error -32601.
TEST(StdioWorker, ToolCallsAreAnsweredAsResultsNotProtocolErrors) {
  NurloProcess worker({});
  worker.request("initialize", initializeParams());
  json reply = worker.request("tools/call", {{"name", "click"}, {"arguments", json::object()}});
  ASSERT_TRUE(reply.contains("result")) << reply;
  EXPECT_EQ(reply["result"]["isError"], true);
  EXPECT_NE(reply["result"]["content"][0]["text"].get<std::string>().find("Unknown tool: click"), std::string::npos);
}

}  // namespace
}  // namespace nurlo::testing
