#include "system/page_fetcher.h"

#include <chrono>
#include <cmath>

#include "support/unicode_text.h"
#include "support/utf8_text.h"
#include "system/address_vetting.h"
#include "system/html_text.h"
#include "system/http_client.h"

namespace nurlo::PageFetcher {

namespace {

constexpr const char* kUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 "
    "Safari/605.1.15";
constexpr size_t kLongestText = 20000;
constexpr size_t kBodyLimit = 10 * 1024 * 1024;
constexpr int kMostRedirects = 10;

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string replyText(const std::string& requested, const HttpResponse& response) {
  std::string header = "URL: " + requested + "\nStatus: " + std::to_string(response.status);
  std::string contentType = UnicodeText::lowercased(response.header("Content-Type").value_or(""));
  std::string text;
  if (contentType.empty() || contentType.find("html") != std::string::npos) {
    text = HtmlText::htmlToText(response.body);
  } else if (contentType.find("json") != std::string::npos || contentType.find("text") != std::string::npos) {
    text = Utf8Text::repaired(response.body) == response.body ? response.body : "(body is not valid UTF-8)";
  } else {
    return header + "\nContent-Type: " + contentType + "\n\n[Not a text format. " + std::to_string(response.body.size()) +
           " bytes were fetched and discarded; use Shell with curl to download it.]";
  }
  text = UnicodeText::trimmed(text);
  if (text.empty()) return header + "\n\n[The page returned no readable text.]";
  size_t count = UnicodeText::characterCount(text);
  if (count <= kLongestText) return header + "\n\n" + text;
  return header + "\n\n" + UnicodeText::prefix(text, kLongestText) + "\n\n[TRUNCATED at " +
         std::to_string(kLongestText) + " characters of " + std::to_string(count) + ".]";
}

}  // namespace

Vetting rejectionReason(const std::optional<WebUrl>& url, const FetchRoutes::Resolver& resolve) {
  if (!url) return {"Not a valid URL.", {}};
  std::string scheme = url->scheme() ? UnicodeText::lowercased(*url->scheme()) : "";
  if (scheme != "http" && scheme != "https") {
    return {"Only http and https URLs are allowed (got " + url->scheme().value_or("no scheme") +
                "). For a local file use Shell.",
            {}};
  }
  if (url->hasUserInfo()) return {"URLs with embedded credentials are not allowed.", {}};
  const std::string& host = url->host();
  if (host.empty()) return {"The URL has no host.", {}};
  std::vector<std::string> addresses = resolve(host);
  if (addresses.empty()) return {"Could not resolve " + host + ".", {}};
  for (const std::string& address : addresses) {
    if (AddressVetting::isPrivateOrLocalAddress(address)) {
      return {host + " resolves to " + address +
                  ", which is on the local or private network. This tool will not reach inside the network the "
                  "machine is sitting in. Use Shell with curl if that is genuinely what you want.",
              {}};
    }
  }
  return {std::nullopt, std::move(addresses)};
}

std::string fetchURLAsText(const std::string& text, double timeout, std::stop_token stop, const FetchRoutes& routes) {
  std::optional<WebUrl> url = WebUrl::parse(UnicodeText::trimmed(text));
  Vetting vetting = rejectionReason(url, routes.resolve);
  if (vetting.refusal) return "Refused: " + *vetting.refusal;
  std::string requested = url->text();

  HttpRequest request{.url = *url,
                      .addresses = std::move(vetting.addresses),
                      .connect = routes.connect,
                      .extraTrustAnchors = routes.extraTrustAnchors,
                      .headers = {{"User-Agent", kUserAgent}, {"Connection", "close"}},
                      .idleTimeout = std::chrono::milliseconds(static_cast<int64_t>(std::ceil(timeout * 1000))),
                      .stop = stop,
                      .bodyLimit = kBodyLimit};
  for (int redirects = 0;; ++redirects) {
    auto response = HttpClient::get(request);
    if (!response) return "Fetch failed: " + response.error();
    auto location = response->header("Location");
    if (!isRedirect(response->status) || !location) return replyText(requested, *response);

    if (redirects == kMostRedirects) return "Fetch failed: too many HTTP redirects";
    std::optional<WebUrl> next = request.url.resolve(*location);
    Vetting hop = rejectionReason(next, routes.resolve);
    if (hop.refusal) {
      return "Refused: Redirect to " + (next ? next->text() : std::string("?")) + " refused: " + *hop.refusal;
    }
    request.url = *next;
    request.addresses = std::move(hop.addresses);
  }
}

}  // namespace nurlo::PageFetcher
