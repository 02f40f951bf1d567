// fetch_url as a client calls it over stdio, through the gateway.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <memory>

#include "testing/fetch_test_server.h"
#include "testing/nurlo_process.h"
#include "testing/process_readings.h"
#include "testing/tool_reply.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;

// Uses callTool's default wait, so a fetch expected to take long has to call callTool itself with
// a longer one.
ToolReply callFetch(NurloProcess& worker, json arguments) {
  return callTool(worker, "fetch_url", std::move(arguments));
}

// Sets QORVEL_CONFIRM after taking the caller's map, so a value given for it by a test is
// overwritten. The process is returned already initialized.
std::unique_ptr<NurloProcess> startWorker(std::map<std::string, std::string> env = {}) {
  env["QORVEL_CONFIRM"] = "allow";
  auto worker = std::make_unique<NurloProcess>(NurloProcess::Options{.env = std::move(env)});
  worker->request("initialize", initializeParams());
  return worker;
}

TEST(FetchUrl, RefusesWithoutReachingTheNetwork) {
  auto worker = startWorker();
  struct Case {
    json arguments;
    std::string expected;
    bool isError;
  };
  // The address with spaces and a newline round it is refused for its host, which shows that the
  // ends are trimmed before parsing. The IPv6 host is reported without its brackets. A url of the
  // wrong type, such as 7, is answered like a missing one.
  const Case cases[] = {
      {{{"url", "ftp://x/y"}}, "Refused: Only http and https URLs are allowed (got ftp). For a local file use Shell.",
       true},
      {{{"url", "http://u@example.com/"}}, "Refused: URLs with embedded credentials are not allowed.", true},
      {{{"url", " http://127.0.0.1/ \n"}, {"timeout", 500}},
       "Refused: 127.0.0.1 resolves to 127.0.0.1, which is on the local or private network. This tool will not reach "
       "inside the network the machine is sitting in. Use Shell with curl if that is genuinely what you want.",
       true},
      {{{"url", "http://[::1]:8080/"}},
       "Refused: ::1 resolves to ::1, which is on the local or private network. This tool will not reach inside the "
       "network the machine is sitting in. Use Shell with curl if that is genuinely what you want.",
       true},
      {json::object(), "url is required", true},
      {{{"url", 7}}, "url is required", true},
  };
  for (const Case& c : cases) {
    ToolReply reply = callFetch(*worker, c.arguments);
    EXPECT_EQ(reply.text, c.expected) << c.arguments.dump();
    EXPECT_EQ(reply.isError, c.isError) << c.arguments.dump();
  }
}

#ifdef NURLO_TEST_FETCH
// The test names are reached through the routes handed to the worker in its environment, and the
// CA file lets it accept the server's certificate for https. The server is declared before the
// worker, so it outlives it.
TEST(FetchUrl, FetchesThroughTheTestRoutes) {
  FetchTestServer server;
  auto worker = startWorker({{"NURLO_TEST_FETCH_ROUTES", server.routes()}, {"NURLO_TEST_FETCH_CA", server.caFile()}});
  struct Case {
    const char* url;
    std::string expected;
    bool isError = false;
  };
  // A 404 is still an answer from the server, so it is no tool error and its body is passed on.
  // The redirect starts from an allowed name and must be refused at its target, which shows that
  // every hop here is checked and not just the first address.
  const Case cases[] = {
      {"http://public.test/x", "URL: http://public.test/x\nStatus: 404\n\nNothing lives here."},
      {"https://public.test/x", "URL: https://public.test/x\nStatus: 404\n\nNothing lives here."},
      {"http://public.test/image",
       "URL: http://public.test/image\nStatus: 200\nContent-Type: image/png\n\n[Not a text format. 1234 bytes were "
       "fetched and discarded; use Shell with curl to download it.]"},
      {"http://public.test/redirect?to=http://10.0.0.1/",
       "Refused: Redirect to http://10.0.0.1/ refused: 10.0.0.1 resolves to 10.0.0.1, which is on the local or "
       "private network. This tool will not reach inside the network the machine is sitting in. Use Shell with curl "
       "if that is genuinely what you want.",
       true},
  };
  for (const Case& c : cases) {
    ToolReply reply = callFetch(*worker, {{"url", c.url}});
    EXPECT_EQ(reply.text, c.expected) << c.url;
    EXPECT_EQ(reply.isError, c.isError) << c.url;
  }
  // The page has 25000 characters and the reply keeps 20000, with the notice giving both figures
  // after a blank line.
  ToolReply longPage = callFetch(*worker, {{"url", "http://public.test/long"}});
  EXPECT_TRUE(longPage.text.ends_with("abcde\n\n[TRUNCATED at 20000 characters of 25000.]"));
  // The same CA file is in force, so the handshake has to fail over the name. The reason after the
  // colon is left open, as only the start is compared.
  ToolReply wrongName = callFetch(*worker, {{"url", "https://other.test/x"}});
  EXPECT_TRUE(wrongName.text.starts_with("Fetch failed: TLS handshake with other.test failed: ")) << wrongName.text;
}

// A reply's trailers come through the parser's header callbacks after the
// body: a page of 5 bytes followed by 800 MB of them held 1.3 GB. A chunk's
// size line reaches no callback at all: 200 MB of leading zeros before a size
// of 5 were all read. Both count against the bound of the head, over either
// transport.
TEST(FetchUrl, TrailersAndSizeLinesCountAsTheHeadDoes) {
  FetchTestServer server;
  auto worker = startWorker({{"NURLO_TEST_FETCH_ROUTES", server.routes()}, {"NURLO_TEST_FETCH_CA", server.caFile()}});
  // In KiB, to match statusKiB: 64 * 1024 is 64 MiB. Holding the 200 MB a case sends would go well
  // past it.
  constexpr long kPeakAllowanceKiB = 64 * 1024;
  const std::string refused = "Fetch failed: The server's reply sent more than 1 MiB of headers, chunk size lines and trailers.";
  struct Case {
    const char* url;
    std::string expected;
    bool isError;
  } cases[] = {
      {"http://public.test/trailers?mb=0",
       "URL: http://public.test/trailers?mb=0\nStatus: 200\n\nhello", false},
      {"http://public.test/trailers?mb=200", refused, true},
      {"https://public.test/trailers?mb=200", refused, true},
      {"http://public.test/zeros?mb=0", "URL: http://public.test/zeros?mb=0\nStatus: 200\n\nhello", false},
      {"http://public.test/zeros?mb=200", refused, true},
      {"https://public.test/zeros?mb=200", refused, true},
  };
  // The transport's own first use (TLS above all) is not what is measured.
  callFetch(*worker, {{"url", "https://public.test/x"}});
  std::string figures;
  for (const Case& c : cases) {
    // VmHWM is the highest resident size so far and does not drop when memory is freed. Since the
    // cases share one worker, the reading before each call is subtracted, leaving only how far
    // that call raised the peak.
    const long before = statusKiB(worker->pid(), "VmHWM");
    const long ticksBefore = cpuTicks(worker->pid());
    // The tool gets 120 seconds and the client waits 150, so a timeout in the tool comes back as a
    // reply that can be compared, not as a client that gave up.
    ToolReply reply = callTool(*worker, "fetch_url", {{"url", c.url}, {"timeout", 120}}, std::chrono::seconds(150));
    EXPECT_EQ(reply.text, c.expected) << c.url;
    EXPECT_EQ(reply.isError, c.isError) << c.url;
    EXPECT_LE(statusKiB(worker->pid(), "VmHWM") - before, kPeakAllowanceKiB) << c.url;
    // Processor time is only recorded in the test's properties. It varies too much between
    // machines to be given a limit here.
    figures += fmt::format("{}: {} ticks; ", c.url, cpuTicks(worker->pid()) - ticksBefore);
  }
  RecordProperty("figures", figures);
}

// The route names a private address for inside.test, and the reply must be a refusal rather than a
// failed connection, so nothing needs to listen on port 9.
TEST(FetchUrl, RoutesNeverMakeAPrivateAddressPublic) {
  auto worker = startWorker({{"NURLO_TEST_FETCH_ROUTES", "inside.test=127.0.0.1@127.0.0.1:9"}});
  ToolReply reply = callFetch(*worker, {{"url", "http://inside.test/"}});
  EXPECT_TRUE(reply.text.starts_with("Refused: inside.test resolves to 127.0.0.1, which is on the local")) << reply.text;
}

#endif

TEST(FetchUrl, TheWorkerDoesNotLoadOpenSSL) {
  // BoringSSL and OpenSSL export the same symbols; only one may be loaded.
  auto worker = startWorker();
  // The kernel lists each mapped library by its path here, so a part of the file name is enough to
  // find one. libcurl is looked for as well because common builds of it bring in OpenSSL.
  std::ifstream maps("/proc/" + std::to_string(worker->pid()) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    EXPECT_EQ(line.find("libcurl"), std::string::npos) << line;
    EXPECT_EQ(line.find("libssl.so.3"), std::string::npos) << line;
    EXPECT_EQ(line.find("libcrypto.so.3"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace nurlo::testing
