// Page fetches against the Node page server on 127.0.0.1: the resolver
// answers public addresses for the test names and the connector sends those
// addresses to the server, so the vetting runs as it does for real hosts.
#include "system/page_fetcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "support/worker_pool.h"
#include "testing/cpu_time.h"
#include "testing/fetch_test_server.h"

namespace nurlo {
namespace {

using testing::FetchTestServer;

const std::string kInside =
    ", which is on the local or private network. This tool will not reach inside the network the machine is sitting "
    "in. Use Shell with curl if that is genuinely what you want.";

FetchRoutes::Resolver answering(std::map<std::string, std::vector<std::string>> answers) {
  return [answers](const std::string& host) {
    auto found = answers.find(host);
    return found == answers.end() ? std::vector<std::string>{} : found->second;
  };
}

TEST(PageFetcher, RefusesBeforeAnyRequest) {
  FetchRoutes routes = FetchRoutes::system();
  routes.resolve = answering({{"127.0.0.1", {"127.0.0.1"}},
                              {"mixed.test", {"203.0.113.5", "10.0.0.1"}},
                              {"example.com", {"93.184.216.34"}},
                              {"v6.test", {"2001:db8::1", "fe80::1%eth0"}}});
  routes.connect = [](const std::string&, uint16_t) -> std::optional<FetchEndpoint> {
    ADD_FAILURE() << "a refused URL must not be connected to";
    return std::nullopt;
  };
  struct Case {
    const char* url;
    std::string expected;
  };
  const Case cases[] = {
      {"", "Refused: Not a valid URL."},
      {"http://exa mple.com/", "Refused: Not a valid URL."},
      {"http://b\xC3\xBC" "cher.example/", "Refused: Not a valid URL."},
      {"https://example.com/caf\xC3\xA9", "Refused: Not a valid URL."},
      {"ftp://x/y", "Refused: Only http and https URLs are allowed (got ftp). For a local file use Shell."},
      {"FILE:///etc/passwd", "Refused: Only http and https URLs are allowed (got FILE). For a local file use Shell."},
      {"example.com/x", "Refused: Only http and https URLs are allowed (got no scheme). For a local file use Shell."},
      {"HTTP://u@example.com/", "Refused: URLs with embedded credentials are not allowed."},
      {"https://u:secret@example.com/", "Refused: URLs with embedded credentials are not allowed."},
      {"http:/x", "Refused: The URL has no host."},
      {"http://nowhere.test/", "Refused: Could not resolve nowhere.test."},
      {" http://127.0.0.1/ \n", "Refused: 127.0.0.1 resolves to 127.0.0.1" + kInside},
      {"http://mixed.test/", "Refused: mixed.test resolves to 10.0.0.1" + kInside},
      {"http://v6.test/", "Refused: v6.test resolves to fe80::1%eth0" + kInside},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PageFetcher::fetchURLAsText(c.url, 5, {}, routes).text, c.expected) << c.url;
  }
}

class PageFetcherServed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new FetchTestServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  static FetchRoutes routes(bool trustTestAuthority = true) {
    auto parsed = FetchRoutes::parse(server_->routes());
    if (trustTestAuthority) parsed->extraTrustAnchors = server_->caFile();
    return *parsed;
  }

  static std::string fetch(const std::string& url, double timeout = 10, std::stop_token stop = {}) {
    return PageFetcher::fetchURLAsText(url, timeout, stop, routes()).text;
  }

  static FetchTestServer* server_;
};

FetchTestServer* PageFetcherServed::server_ = nullptr;

TEST_F(PageFetcherServed, ReturnsPagesAsText) {
  struct Case {
    const char* path;
    std::string expected;
  };
  const std::string agent =
      "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 "
      "Safari/605.1.15";
  const Case cases[] = {
      {"/page", "Status: 200\n\nHello & welcome\nFirst line\nsecond line\nCafé <ok>"},
      {"/x", "Status: 404\n\nNothing lives here."},
      {"/image", "Status: 200\nContent-Type: image/png\n\n[Not a text format. 1234 bytes were fetched and discarded; "
                 "use Shell with curl to download it.]"},
      {"/chunked", "Status: 200\n\nfirst chunk\nsecond chunk"},
      {"/untyped", "Status: 200\n\nbold text"},
      {"/json", "Status: 200\n\n{\"a\": 1}"},
      {"/latin1", "Status: 200\n\n(body is not valid UTF-8)"},
      {"/empty", "Status: 200\n\n[The page returned no readable text.]"},
      {"/seen", "Status: 200\n\nGET public.test " + agent + " close none"},
  };
  for (const Case& c : cases) {
    std::string url = std::string("http://public.test") + c.path;
    EXPECT_EQ(fetch(url), "URL: " + url + "\n" + c.expected) << c.path;
  }
}

TEST_F(PageFetcherServed, CutsLongTextAndBoundsTheBody) {
  std::string longPage = fetch("http://public.test/long");
  std::string header = "URL: http://public.test/long\nStatus: 200\n\n";
  ASSERT_TRUE(longPage.starts_with(header + "abcde")) << longPage.substr(0, 200);
  EXPECT_TRUE(longPage.ends_with("\n\n[TRUNCATED at 20000 characters of 25000.]")) << longPage.substr(longPage.size() - 100);
  EXPECT_EQ(longPage.size(), header.size() + 20000 + std::string("\n\n[TRUNCATED at 20000 characters of 25000.]").size());

  // 11 MiB are served; 10 MiB are read and counted.
  std::string big = fetch("http://public.test/big");
  EXPECT_TRUE(big.ends_with("[TRUNCATED at 20000 characters of 10485760.]")) << big.substr(big.size() - 100);
}

TEST_F(PageFetcherServed, FollowsRedirectsThatPassTheVetting) {
  EXPECT_EQ(fetch("http://public.test/redirect?status=301&to=/x"),
            "URL: http://public.test/redirect?status=301&to=/x\nStatus: 404\n\nNothing lives here.");
  EXPECT_TRUE(fetch("http://public.test/redirect?to=https://public.test/page").ends_with("\nCafé <ok>"));
  EXPECT_TRUE(fetch("http://public.test/loop?n=9").ends_with("\nCafé <ok>"));  // ten redirects in all
  EXPECT_EQ(fetch("http://public.test/loop?n=10"), "Fetch failed: too many HTTP redirects");
}

TEST_F(PageFetcherServed, RefusesRedirectsThatFailTheVetting) {
  EXPECT_EQ(fetch("http://public.test/redirect?to=http://10.0.0.1/"),
            "Refused: Redirect to http://10.0.0.1/ refused: 10.0.0.1 resolves to 10.0.0.1" + kInside);
  EXPECT_EQ(fetch("http://public.test/redirect?status=307&to=http://%5B::ffff:127.0.0.1%5D:8080/a"),
            "Refused: Redirect to http://[::ffff:127.0.0.1]:8080/a refused: ::ffff:127.0.0.1 resolves to "
            "::ffff:127.0.0.1" + kInside);
  EXPECT_EQ(fetch("http://public.test/redirect?to=file:///etc/passwd"),
            "Refused: Redirect to file:///etc/passwd refused: Only http and https URLs are allowed (got file). For a "
            "local file use Shell.");
}

TEST_F(PageFetcherServed, AsksTheResolverOncePerHop) {
  // A resolver that answers the check with a public address and any later
  // question with loopback: the connection must use the first answer.
  auto calls = std::make_shared<std::atomic<int>>(0);
  FetchRoutes rebinding = routes();
  rebinding.resolve = [calls](const std::string&) {
    return std::vector<std::string>{++*calls == 1 ? "203.0.113.5" : "127.0.0.1"};
  };
  EXPECT_TRUE(PageFetcher::fetchURLAsText("http://public.test/page", 10, {}, rebinding).text.ends_with("\nCafé <ok>"));
  EXPECT_EQ(calls->load(), 1);

  *calls = 0;
  EXPECT_EQ(PageFetcher::fetchURLAsText("http://public.test/redirect?to=/page", 10, {}, rebinding).text,
            "Refused: Redirect to http://public.test/page refused: public.test resolves to 127.0.0.1" + kInside);
  EXPECT_EQ(calls->load(), 2);
}

TEST_F(PageFetcherServed, VerifiesTheServersCertificate) {
  EXPECT_EQ(fetch("https://public.test/x"), "URL: https://public.test/x\nStatus: 404\n\nNothing lives here.");

  std::string wrongName = fetch("https://other.test/x");
  EXPECT_TRUE(wrongName.starts_with("Fetch failed: TLS handshake with other.test failed: ")) << wrongName;

  std::string untrusted = PageFetcher::fetchURLAsText("https://public.test/x", 10, {}, routes(false)).text;
  EXPECT_TRUE(untrusted.starts_with("Fetch failed: TLS handshake with public.test failed: ")) << untrusted;
}

TEST_F(PageFetcherServed, EndsStalledAndCancelledFetches) {
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(fetch("http://public.test/stall", 1), "Fetch failed: The request timed out.");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

  std::stop_source cancel;
  std::jthread canceller([&cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel.request_stop();
  });
  started = std::chrono::steady_clock::now();
  EXPECT_EQ(fetch("https://public.test/stall", 60, cancel.get_token()), "Fetch failed: cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// Bytes that keep coming never extend the time-out: it bounds the whole fetch.
TEST_F(PageFetcherServed, TheTimeoutBoundsTheWholeFetch) {
  for (const char* path : {"/drip-headers", "/drip-body", "/drip-chunk-extension"}) {
    for (const char* scheme : {"http", "https"}) {
      std::string url = std::string(scheme) + "://public.test" + path;
      auto started = std::chrono::steady_clock::now();
      EXPECT_EQ(fetch(url, 2), "Fetch failed: The request timed out.") << url;
      auto took = std::chrono::steady_clock::now() - started;
      EXPECT_GE(took, std::chrono::milliseconds(1900)) << url;
      EXPECT_LT(took, std::chrono::seconds(8)) << url;
    }
  }
}

TEST_F(PageFetcherServed, CancellationEndsAFetchMidBodyAtOnce) {
  for (const char* scheme : {"http", "https"}) {
    std::stop_source cancel;
    std::atomic<std::chrono::steady_clock::rep> cancelledAt{0};
    std::jthread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      cancelledAt = std::chrono::steady_clock::now().time_since_epoch().count();
      cancel.request_stop();
    });
    std::string url = std::string(scheme) + "://public.test/drip-body";
    EXPECT_EQ(fetch(url, 60, cancel.get_token()), "Fetch failed: cancelled") << url;
    auto returnedAt = std::chrono::steady_clock::now().time_since_epoch().count();
    canceller.join();
    // Far below the 60 s the drip would last, with room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::duration(returnedAt - cancelledAt.load()), std::chrono::seconds(3))
        << url;
  }
}

// A resolver that answers only when released, like one whose server is gone.
struct HangingResolver {
  struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
  };
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();

  FetchRoutes::Resolver resolver() const {
    return [gate = gate](const std::string&) {
      std::unique_lock held(gate->lock);
      gate->opened.wait(held, [&] { return gate->open; });
      return std::vector<std::string>{"203.0.113.5"};
    };
  }
  ~HangingResolver() {
    std::lock_guard held(gate->lock);
    gate->open = true;
    gate->opened.notify_all();
  }
};

TEST_F(PageFetcherServed, TheTimeoutAndCancellationCoverTheHostLookup) {
  HangingResolver hanging;
  FetchRoutes slow = routes();
  slow.resolve = hanging.resolver();
  auto started = std::chrono::steady_clock::now();
  // The answer names the time-out; a lookup left to wait would answer only
  // once released, at the test's end, far past ten times the time-out.
  EXPECT_EQ(PageFetcher::fetchURLAsText("http://slow.test/page", 1, {}, slow),
            ToolText::failed("Fetch failed: timed out resolving slow.test"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

  std::stop_source cancel;
  std::jthread canceller([&cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel.request_stop();
  });
  started = std::chrono::steady_clock::now();
  // Ended by the cancellation, far inside the 60 s time-out.
  EXPECT_EQ(PageFetcher::fetchURLAsText("http://slow.test/page", 60, cancel.get_token(), slow),
            ToolText::failed("Fetch failed: cancelled"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));

  // A redirect's lookup counts against the same time-out.
  FetchRoutes slowHop = routes();
  auto firstHop = routes().resolve;
  slowHop.resolve = [firstHop, slowLookup = hanging.resolver()](const std::string& host) {
    return host == "public.test" ? firstHop(host) : slowLookup(host);
  };
  EXPECT_EQ(PageFetcher::fetchURLAsText("http://public.test/redirect?to=http://slow.test/", 1, {}, slowHop),
            ToolText::failed("Fetch failed: timed out resolving slow.test"));
}

// What a page that costs its reader much is given: a loaded machine
// stretches a reading under the sanitizers past the usual ten seconds, and
// the reading's cost is bounded in processor time where it is read.
constexpr double kCostlyPageTimeout = 120;

// The page is cut to what can yield an answer and read in linear time.
TEST_F(PageFetcherServed, CostlyPagesAreAnsweredFromTheirText) {
  std::string nested = fetch("http://public.test/nested-div", kCostlyPageTimeout);
  EXPECT_EQ(nested, "URL: http://public.test/nested-div\nStatus: 200\n\ndeep");
  std::string links = fetch("http://public.test/many-links", kCostlyPageTimeout);
  const std::string note = "\n\n[TRUNCATED at 20000 characters of ";
  ASSERT_NE(links.find(note), std::string::npos) << links.substr(0, 200);
  EXPECT_TRUE(links.starts_with("URL: http://public.test/many-links\nStatus: 200\n\nx")) << links.substr(0, 200);
}

// Reading the page is work: the fetch steps back among the pool's working
// threads before it reads, so its reading is not counted as waiting.
TEST_F(PageFetcherServed, ThePageIsReadAsWorkNotAsWaiting) {
  struct Timed : WorkerPool::Steps {
    std::chrono::nanoseconds asideAt{}, backAt{};
    void aside() override { asideAt = testing::threadCpuTimeNow(); }
    void back() override { backAt = testing::threadCpuTimeNow(); }
  } steps;
  std::promise<std::chrono::nanoseconds> ended;
  std::string page;
  WorkerPool pool(1, 1);
  pool.post([&] {
    WorkerPool::JobSteps told(steps);
    page = fetch("http://public.test/many-links", kCostlyPageTimeout);
    ended.set_value(testing::threadCpuTimeNow());
  });
  const std::chrono::nanoseconds endedAt = ended.get_future().get();
  ASSERT_TRUE(page.starts_with("URL: http://public.test/many-links\nStatus: 200\n\nx")) << page.substr(0, 200);
  // Turning a MiB of links into text takes far more of the thread than
  // receiving the page does.
  EXPECT_GT(endedAt - steps.backAt, steps.backAt - steps.asideAt);
}

TEST_F(PageFetcherServed, ReportsAConnectionThatFails) {
  FetchRoutes closed = routes();
  closed.connect = [](const std::string&, uint16_t) { return std::optional(FetchEndpoint{"127.0.0.1", 1}); };
  EXPECT_EQ(PageFetcher::fetchURLAsText("http://public.test/page", 5, {}, closed).text,
            "Fetch failed: Could not connect to public.test (Connection refused).");
  EXPECT_EQ(fetch("http://public.test:81/page"), "Fetch failed: Could not connect to public.test (no route to 203.0.113.5 port 81).");
}

}  // namespace
}  // namespace nurlo
