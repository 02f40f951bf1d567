// A worker serving streamable HTTP, driven as clients would drive it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include "testing/http_test_client.h"
#include "testing/nurlo_process.h"
#include "testing/test_certificate.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;

// Body of the request that opens a session. It goes out without a session id, and a 200 to it
// carries the new id in the MCP-Session-Id header, which the later requests of that session must
// send back.
const std::string kInitialize = json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"},
                                     {"params", initializeParams("curl-like")}}.dump();
// Needs a live session: sent without an id it is refused with 400, and with the id of a deleted
// session with 404.
const std::string kToolsList = R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})";
// A notification has no "id" member, so there is no result to send back and the server
// acknowledges it with a bare 202.
const std::string kInitialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";

// Starts a worker on a local port of its own and builds requests addressed to that port. A test
// asserts listening() before it connects, so that a failed start shows the worker's stderr instead
// of a string of missing answers.
class HTTPWorker {
 public:
  explicit HTTPWorker(std::vector<std::string> extra = {}, const std::string& scheme = "http")
      : port_(freeLocalPort()) {
    std::vector<std::string> args = {"--transport", "http", "--port", std::to_string(port_)};
    args.insert(args.end(), extra.begin(), extra.end());
    process_.emplace(NurloProcess::Options{.args = args});
    // Kept as a flag because gtest's ASSERT macros cannot be used in a constructor; each test
    // checks it through listening().
    listening_ = process_->waitForStderr("Listening on " + scheme + "://");
  }

  int port() const { return port_; }
  bool listening() const { return listening_; }
  NurloProcess& process() { return *process_; }

  // With no `session` the header is left out altogether, not sent empty. That is what an
  // initialize request needs, and it also lets a test provoke the refusal for a missing id.
  HTTPTestRequest post(const std::string& body, const std::optional<std::string>& session = std::nullopt) const {
    HTTPTestRequest request{"POST", "/mcp", mcpPostHeaders(port_), body};
    if (session) request.headers.emplace_back("MCP-Session-Id", *session);
    return request;
  }

 private:
  int port_;
  // Optional because the process can be started only in the constructor's body, once the arguments
  // have been put together around port_.
  std::optional<NurloProcess> process_;
  bool listening_ = false;
};

// Checks a refusal in full: status, JSON content type and exact message. The ASSERT guards the
// dereferences below it, but it returns from this helper alone, so the calling test goes on to its
// next case.
void expectRefusal(const std::optional<HTTPTestResponse>& response, int status, const std::string& message) {
  ASSERT_TRUE(response) << "no answer";
  EXPECT_EQ(response->status, status) << response->body;
  EXPECT_EQ(response->header("Content-Type"), "application/json");
  EXPECT_EQ(response->errorMessage(), message);
}

TEST(HTTPWorker, WritesItsListeningLines) {
  HTTPWorker worker;
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  // Said once it listens: a host that cannot listen says only why not.
  const std::string noKey =
      "nurlo: HTTP is listening without a bearer token. Loopback-only is required unless --auth-key is set. Do "
      "not expose this port.\n";
  // Waited for, not just looked up: the constructor returns as soon as the start of the listening
  // line is seen, and this warning is written after it.
  EXPECT_TRUE(worker.process().waitForStderr(noKey)) << worker.process().stderrText();
  std::string err = worker.process().stderrText();
  const auto listening =
      err.find("nurlo: Listening on http://127.0.0.1:" + std::to_string(worker.port()) + "/mcp (no auth key)\n");
  EXPECT_NE(listening, std::string::npos) << err;
  // Both texts are known to be present by now, so comparing their offsets proves the order:
  // listening line first, warning second.
  EXPECT_LT(listening, err.find(noKey)) << err;

  // An IPv6 host must appear in brackets in the URL, and the allow-list is echoed with a space
  // after each comma, though it was given without one.
  HTTPWorker keyed({"--host", "::1", "--auth-key", "k", "--ip-allowlist", "::1,127.0.0.1"});
  ASSERT_TRUE(keyed.listening()) << keyed.process().stderrText();
  EXPECT_NE(keyed.process().stderrText().find("Listening on http://[::1]:" + std::to_string(keyed.port()) +
                                              "/mcp (bearer auth required) (allowlist: ::1, 127.0.0.1)\n"),
            std::string::npos) << keyed.process().stderrText();
  HTTPTestClient client("::1", keyed.port());
  auto request = keyed.post(kInitialize);
  // Replaces the Host value that post() filled in with the address this client really connects to,
  // again in brackets; a Host that is not allowed would be answered with 421.
  request.headers[0].second = "[::1]:" + std::to_string(keyed.port());
  request.headers.emplace_back("Authorization", "Bearer k");
  auto answer = client.exchange(request);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

TEST(HTTPWorker, ServesOnlyTheEndpointAndRefusesEachRequestAtTheCheckItFails) {
  HTTPWorker worker;
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  HTTPTestClient client("127.0.0.1", worker.port());
  const std::string port = std::to_string(worker.port());

  // The path must match exactly: a trailing slash or other letter case is already another path.
  // The requests bring no headers of their own, so the 404 comes ahead of the header checks.
  for (const char* target : {"/", "/mcp/", "/MCP", "/other"}) {
    expectRefusal(client.exchange({"GET", target, {}, ""}), 404, "Invalid Request: Not Found");
  }
  expectRefusal(client.exchange(worker.post(kToolsList)), 400,
                "Invalid Request: Missing MCP-Session-Id header. Send an initialize request first.");

  auto initialized = client.exchange(worker.post(kInitialize));
  ASSERT_TRUE(initialized);
  ASSERT_EQ(initialized->status, 200) << initialized->body;
  EXPECT_EQ(initialized->json()["result"]["serverInfo"]["name"], "nurlo");
  // A missing header becomes an empty string, which the next assertion catches before the id is
  // used in every request below.
  std::string id = initialized->header("MCP-Session-Id").value_or("");
  ASSERT_FALSE(id.empty());

  auto notified = client.exchange(worker.post(kInitialized, id));
  ASSERT_TRUE(notified);
  EXPECT_EQ(notified->status, 202);
  auto tools = client.exchange(worker.post(kToolsList, id));
  ASSERT_TRUE(tools);
  EXPECT_EQ(tools->status, 200);
  EXPECT_FALSE(tools->json()["result"]["tools"].empty());

  // One request per check, each one failing that check and every later one.
  struct Case {
    std::string method;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    std::string message;
  };
  // The first three cases mend one header at a time. "localhost" without the port gives 421; with
  // the port, the foreign Origin gives 403; with Origin mended too, Accept gives 406. The next two
  // do the same for Content-Type (415) and the protocol version (400). PATCH is sent with the bad
  // Host of the first case and still gets 405, so the method is judged before the Host.
  const std::vector<Case> cases = {
      {"POST", {{"Host", "localhost"}, {"Origin", "http://x"}, {"Accept", "text/html"}}, 421,
       "Invalid Request: Misdirected Request: Host header not allowed"},
      {"POST", {{"Host", "localhost:" + port}, {"Origin", "http://x"}, {"Accept", "text/html"}}, 403,
       "Invalid Request: Forbidden: Origin not allowed"},
      {"POST", {{"Host", "localhost:" + port}, {"Origin", "http://127.0.0.1:" + port}, {"Accept", "text/html"}}, 406,
       "Invalid Request: Not Acceptable: Client must accept both application/json and text/event-stream"},
      {"POST", {{"Accept", "application/json, text/event-stream"}, {"Content-Type", "text/plain"},
                {"MCP-Protocol-Version", "2020-01-01"}}, 415,
       "Invalid Request: Unsupported Media Type: Content-Type must be application/json"},
      {"POST", {{"Accept", "application/json, text/event-stream"}, {"Content-Type", "application/json"},
                {"MCP-Protocol-Version", "2020-01-01"}}, 400,
       "Invalid Request: Bad Request: Unsupported protocol version: 2020-01-01. Supported: 2024-11-05, "
       "2025-03-26, 2025-06-18, 2025-11-25"},
      {"PATCH", {{"Host", "localhost"}}, 405, "Invalid Request: Method Not Allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    HTTPTestRequest request{c.method, "/mcp", c.headers, kToolsList};
    // The body is valid and the session is live, so a refusal can come only from the method or
    // headers under test.
    request.headers.emplace_back("MCP-Session-Id", id);
    expectRefusal(client.exchange(request), c.status, c.message);
  }

  auto removed = client.exchange({"DELETE", "/mcp", {{"Host", "127.0.0.1:" + port}, {"MCP-Session-Id", id}}, ""});
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->status, 200);
  // An id that was valid until the DELETE now gets 404, unlike the 400 for no id at all, so a
  // client can tell that it has to initialize again.
  expectRefusal(client.exchange(worker.post(kToolsList, id)), 404, "Invalid Request: Session not found or expired.");
}

TEST(HTTPWorker, RequiresTheExactBearerKey) {
  HTTPWorker worker({"--auth-key", "s3cret"});
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  EXPECT_NE(worker.process().stderrText().find("(bearer auth required)"), std::string::npos);
  HTTPTestClient client("127.0.0.1", worker.port());
  const std::string missing =
      "Invalid Request: Missing Authorization header. This server requires Authorization: Bearer <key>.";
  const std::string wrong = "Invalid Request: Invalid bearer token.";
  struct Case {
    std::optional<std::string> authorization;
    int status;
  };
  // The scheme word may be in any letter case, but the key is compared to the last character: a
  // second space before it or a space after it makes it a different key. The right key comes last
  // to show that the refusals before it do not lock the client out.
  const Case cases[] = {{std::nullopt, 401},     {"bearer s3cret", 200}, {"Bearer  s3cret", 401},
                        {"Bearer s3cret ", 401}, {"Bearer wrong", 401},  {"Bearer s3cret", 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.authorization.value_or("(none)"));
    auto request = worker.post(kInitialize);
    if (c.authorization) request.headers.emplace_back("Authorization", *c.authorization);
    auto response = client.exchange(request);
    if (c.status == 200) {
      ASSERT_TRUE(response);
      EXPECT_EQ(response->status, 200);
      EXPECT_TRUE(response->header("MCP-Session-Id"));
    } else {
      expectRefusal(response, 401, c.authorization ? wrong : missing);
      // A refused initialize must not hand out a session id, or the key could be skipped on later
      // requests.
      EXPECT_FALSE(response->header("MCP-Session-Id"));
    }
  }
}

TEST(HTTPWorker, ClosesPeersOutsideTheAllowlist) {
  HTTPWorker outside({"--ip-allowlist", "10.0.0.0/8"});
  ASSERT_TRUE(outside.listening()) << outside.process().stderrText();
  // Each refusal is closed unanswered; the address is logged once, so a
  // mistyped list shows without a client filling the log.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // A new client for each attempt, since the server closes the connection it refuses.
    HTTPTestClient refused("127.0.0.1", outside.port());
    refused.send(outside.post(kInitialize));
    EXPECT_FALSE(refused.readResponse());
  }
  const std::string logged =
      "nurlo: Refused a connection from 127.0.0.1: it is not in the IP allow-list (10.0.0.0/8).\n";
  EXPECT_TRUE(outside.process().waitForStderr(logged)) << outside.process().stderrText();
  const std::string err = outside.process().stderrText();
  // The first and last occurrence are the same one, so three refusals left a single line. The wait
  // above has already shown that the line is there; otherwise two failed searches would also
  // compare equal.
  EXPECT_EQ(err.find(logged), err.rfind(logged)) << err;

  // The same range with the client's own address added: single addresses and ranges can stand in
  // one list, and matching either is enough.
  HTTPWorker inside({"--ip-allowlist", "10.0.0.0/8,127.0.0.1"});
  ASSERT_TRUE(inside.listening()) << inside.process().stderrText();
  HTTPTestClient admitted("127.0.0.1", inside.port());
  auto response = admitted.exchange(inside.post(kInitialize));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
}

TEST(HTTPWorker, ServesHttpsFromPEMFiles) {
  TempDir folder;
  auto pair = writeSelfSignedCertificate(folder.path());
  HTTPWorker worker({"--ssl-certfile", pair.certFile, "--ssl-keyfile", pair.keyFile}, "https");
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  HTTPTestClient client("127.0.0.1", worker.port(), HTTPTestClient::TLS{});
  ASSERT_TRUE(client.connected());
  auto response = client.exchange(worker.post(kInitialize));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_TRUE(response->header("MCP-Session-Id"));
}

// A stop signal ends an HTTP server as it ends a stdio worker: with status 0
// and the same line, whoever is to start it again.
TEST(HTTPWorker, StopSignalsEndWithTheWorkersLineAndStatusZero) {
  const std::pair<int, std::string> signals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
  for (const auto& [number, name] : signals) {
    SCOPED_TRACE(name);
    // A new worker for each signal, as each signal ends the one it is sent to.
    HTTPWorker worker;
    ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
    worker.process().signal(number);
    const ExitStatus status = worker.process().wait();
    // The process must have exited by itself, not been killed by the signal; only then does the
    // code below mean anything.
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0);
    const std::string err = worker.process().stderrText();
    EXPECT_NE(err.find("] received " + name +
                       ". This is a request to stop, not a crash: the app's Emergency Stop and Reload MCP clients "
                       "send it to every running worker, and so does the system at logout. Exiting cleanly so the "
                       "client can start a fresh process.\n"),
              std::string::npos)
        << err;
  }
}

TEST(HTTPWorker, ExitsWithStatus1OnAGarbageCertificate) {
  TempDir folder;
  auto pair = writeSelfSignedCertificate(folder.path());
  std::FILE* garbage = std::fopen(folder.file("garbage.pem").c_str(), "w");
  std::fputs("this is no certificate\n", garbage);
  std::fclose(garbage);
  // The key file is a good one, so the certificate is the only thing to fail on. The worker is run
  // to its end here, since HTTPWorker would wait for a listening line that must not come.
  auto result = runNurlo({.args = {"--transport", "http", "--port", std::to_string(freeLocalPort()),
                                   "--ssl-certfile", folder.file("garbage.pem"), "--ssl-keyfile", pair.keyFile}});
  EXPECT_TRUE(result.status.exited);
  EXPECT_EQ(result.status.code, 1);
  EXPECT_NE(result.err.find("server error, exiting: "), std::string::npos) << result.err;
  // The certificate has to be read before the worker announces itself, or a client would be told
  // of a server that is about to exit.
  EXPECT_EQ(result.err.find("Listening on"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace nurlo::testing
