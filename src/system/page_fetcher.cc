/*
 * Fetches a page in two stages: fetchWithin does the network part, then replyText turns the final
 * body into text by its content type. Each request is preceded by rejectionReason, whose address
 * list is what the request connects to, and a redirect repeats that pair of steps. One deadline
 * and one stop token, passed down from fetchURLAsText, cover the lookups, the requests and the
 * HTML conversion. Refusals and failures come back from the network stage as finished ToolText, so
 * the caller passes them on unchanged.
 */
#include "system/page_fetcher.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <system_error>
#include <thread>

#include "support/thread_annotations.h"
#include "support/unicode_text.h"
#include "support/utf8_text.h"
#include "support/worker_pool.h"
#include "system/address_vetting.h"
#include "system/html_text.h"
#include "system/http_client.h"

namespace nurlo::PageFetcher {

namespace {

constexpr const char* kUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 "
    "Safari/605.1.15";
// Counted in characters of extracted text, while kBodyLimit counts bytes read from the network.
constexpr size_t kLongestText = 20000;
constexpr size_t kBodyLimit = 10 * 1024 * 1024;
constexpr int kMostRedirects = 10;

using Clock = std::chrono::steady_clock;

// Asks the resolver on a thread of its own, so that neither a resolver that
// hangs nor the system's retries hold the fetch past its deadline or a
// cancellation; a late answer is dropped with the thread.
std::expected<std::vector<std::string>, std::string> lookUpBefore(const FetchRoutes::Resolver& resolve,
                                                                  const std::string& host, Clock::time_point deadline,
                                                                  const std::stop_token& stop) {
  struct Answer {
    Mutex lock;
    std::condition_variable_any arrived;
    std::optional<std::vector<std::string>> addresses GUARDED_BY(lock);
  };
  // Shared ownership, because on a timeout or cancellation this function returns while the thread
  // may still write its answer. For the same reason the thread captures copies of the resolver and
  // host, not references.
  auto answer = std::make_shared<Answer>();
  try {
    std::thread([answer, resolve, host] {
      std::vector<std::string> addresses = resolve(host);
      // Taken only after the resolver has returned, so a slow lookup never holds the lock the
      // waiter needs to wake up and leave.
      MutexLock held(answer->lock);
      answer->addresses = std::move(addresses);
      answer->arrived.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return resolve(host);  // no thread to spare: ask here
  }
  WorkerPool::Waiting waiting;
  MutexLock held(answer->lock);
  answer->arrived.wait_until(held.forWait(), stop, deadline, [&] {
    answer->lock.assertHeld();
    return answer->addresses.has_value();
  });
  // Checked before the stop token, so an answer that has already arrived wins over a cancellation.
  // With neither, the wait can only have ended at the deadline.
  if (answer->addresses) return std::move(*answer->addresses);
  if (stop.stop_requested()) return std::unexpected(std::string("cancelled"));
  return std::unexpected("timed out resolving " + host);
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

ToolText replyText(const std::string& requested, const HttpResponse& response, const std::stop_token& stop,
                   Clock::time_point deadline) {
  std::string header = "URL: " + requested + "\nStatus: " + std::to_string(response.status);
  std::string contentType = UnicodeText::lowercased(response.header("Content-Type").value_or(""));
  std::string text;
  // HTML is tested first because "text/html" also contains "text" and would otherwise be returned
  // as raw markup. A missing Content-Type is treated as HTML too.
  if (contentType.empty() || contentType.find("html") != std::string::npos) {
    text = HtmlText::htmlToText(response.body, stop, deadline);
    if (stop.stop_requested()) return ToolText::failed("Fetch failed: cancelled");
    // Empty text past the deadline is reported as a timeout rather than as a page without text;
    // text that did come out is still returned.
    if (text.empty() && Clock::now() >= deadline) return ToolText::failed("Fetch failed: The request timed out.");
  } else if (contentType.find("json") != std::string::npos || contentType.find("text") != std::string::npos) {
    text = Utf8Text::repaired(response.body) == response.body ? response.body : "(body is not valid UTF-8)";
  } else {
    return header + "\nContent-Type: " + contentType + "\n\n[Not a text format. " + std::to_string(response.body.size()) +
           " bytes were fetched and discarded; use Shell with curl to download it.]";
  }
  text = UnicodeText::trimmed(text);
  if (text.empty()) return header + "\n\n[The page returned no readable text.]";
  size_t count = UnicodeText::characterCount(text);
  // The count is taken after trimming. Exactly 20000 characters are returned whole; 20001 are cut
  // to 20000 and the note gives both numbers.
  if (count <= kLongestText) return header + "\n\n" + text;
  return header + "\n\n" + UnicodeText::prefix(text, kLongestText) + "\n\n[TRUNCATED at " +
         std::to_string(kLongestText) + " characters of " + std::to_string(count) + ".]";
}

}  // namespace

// Exactly one outcome holds: a refusal, a failure, or neither with a non-empty address list.
// Callers must test the first two before using the addresses. The checks on the URL itself come
// before the lookup, so a URL refused for its form causes no query.
Vetting rejectionReason(const std::optional<WebUrl>& url, const Lookup& lookup) {
  if (!url) return {"Not a valid URL.", {}, {}};
  std::string scheme = url->scheme() ? UnicodeText::lowercased(*url->scheme()) : "";
  if (scheme != "http" && scheme != "https") {
    return {"Only http and https URLs are allowed (got " + url->scheme().value_or("no scheme") +
                "). For a local file use Shell.",
            {}, {}};
  }
  if (url->hasUserInfo()) return {"URLs with embedded credentials are not allowed.", {}, {}};
  const std::string& host = url->host();
  if (host.empty()) return {"The URL has no host.", {}, {}};
  auto looked = lookup(host);
  if (!looked) return {std::nullopt, looked.error(), {}};
  std::vector<std::string> addresses = std::move(*looked);
  if (addresses.empty()) return {"Could not resolve " + host + ".", {}, {}};
  // One flagged address refuses the whole host, even beside public ones, since the client tries
  // the addresses in turn and could reach it.
  for (const std::string& address : addresses) {
    if (AddressVetting::isPrivateOrLocalAddress(address)) {
      return {host + " resolves to " + address +
                  ", which is on the local or private network. This tool will not reach inside the network the "
                  "machine is sitting in. Use Shell with curl if that is genuinely what you want.",
              {}, {}};
    }
  }
  return {std::nullopt, std::nullopt, std::move(addresses)};
}

namespace {

// The response whose body is to be read, the URL as the header shows it.
struct Fetched {
  std::string requested;
  HttpResponse response;
};

// The network's part of a fetch: the vetted lookups, the redirects and the
// response, or the text that ends the fetch.
std::expected<Fetched, ToolText> fetchWithin(const std::string& text, double timeout, Clock::time_point deadline,
                                             const std::stop_token& stop, const FetchRoutes& routes) {
  // This part only waits, on the resolver and the network: it steps aside
  // from the threads other calls need, or is refused when too many wait.
  WorkerPool::Waiting waiting(WorkerPool::Waiting::Length::mayBeLong);
  // Each hop's lookup gets the same absolute deadline, so redirects use up the remaining time
  // instead of restarting it.
  Lookup lookup = [&](const std::string& host) { return lookUpBefore(routes.resolve, host, deadline, stop); };
  std::optional<WebUrl> url = WebUrl::parse(UnicodeText::trimmed(text));
  Vetting vetting = rejectionReason(url, lookup);
  if (vetting.refusal) return std::unexpected(ToolText::refused("Refused: " + *vetting.refusal));
  if (vetting.failure) return std::unexpected(ToolText::failed("Fetch failed: " + *vetting.failure));
  std::string requested = url->text();

  // Reused for every hop, with only the URL and addresses replaced. The idle timeout equals the
  // whole timeout, so the deadline, which started earlier, is what bounds the exchange.
  HttpRequest request{.url = *url,
                      .addresses = std::move(vetting.addresses),
                      .connect = routes.connect,
                      .extraTrustAnchors = routes.extraTrustAnchors,
                      .headers = {{"User-Agent", kUserAgent}, {"Connection", "close"}},
                      .idleTimeout = std::chrono::milliseconds(static_cast<int64_t>(std::ceil(timeout * 1000))),
                      .deadline = deadline,
                      .stop = stop,
                      .bodyLimit = kBodyLimit};
  for (int redirects = 0;; ++redirects) {
    auto response = HttpClient::get(request);
    if (!response) return std::unexpected(ToolText::failed("Fetch failed: " + response.error()));
    auto location = response->header("Location");
    // Any other status ends the loop as a result, so a 404 page is returned as text with its
    // status shown.
    if (!isRedirect(response->status) || !location) return Fetched{std::move(requested), std::move(*response)};

    // Ten redirects are followed, making eleven requests at most; another redirect in the eleventh
    // response ends the fetch.
    if (redirects == kMostRedirects) return std::unexpected(ToolText::failed("Fetch failed: too many HTTP redirects"));
    // A relative Location is resolved against the current hop, not the first URL. One that gives
    // no valid URL is refused below and shown as "?".
    std::optional<WebUrl> next = request.url.resolve(*location);
    Vetting hop = rejectionReason(next, lookup);
    if (hop.refusal) {
      return std::unexpected(ToolText::refused("Refused: Redirect to " + (next ? next->text() : std::string("?")) +
                                               " refused: " + *hop.refusal));
    }
    if (hop.failure) return std::unexpected(ToolText::failed("Fetch failed: " + *hop.failure));
    // URL and addresses must change together, or the new host's name would be sent to the previous
    // host's addresses.
    request.url = *next;
    request.addresses = std::move(hop.addresses);
  }
}

}  // namespace

ToolText fetchURLAsText(const std::string& text, double timeout, std::stop_token stop, const FetchRoutes& routes) {
  // Rounding up keeps a tiny positive timeout from becoming zero: 0.0004 s gives 1 ms.
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(std::ceil(timeout * 1000)));
  std::expected<Fetched, ToolText> fetched = fetchWithin(text, timeout, deadline, stop, routes);
  if (!fetched) return std::move(fetched.error());
  // Reading the page is work, not waiting: it runs on a thread the pool
  // counts, and within the fetch's deadline.
  return replyText(fetched->requested, fetched->response, stop, deadline);
}

}  // namespace nurlo::PageFetcher
