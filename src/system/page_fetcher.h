// Fetches one public http or https page and returns it as text for the
// assistant to read. It never reaches into the network the machine sits in:
// every hop's host is resolved once, every address it answers is vetted, and
// the connection goes only to a vetted address.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "system/fetch_routes.h"
#include "system/web_url.h"

namespace nurlo::PageFetcher {

// Why the URL must not be fetched, or the vetted addresses of its host in
// the resolver's order.
struct Vetting {
  std::optional<std::string> refusal;
  std::vector<std::string> addresses;
};

// Asks the resolver once. A URL that did not parse is passed as none.
Vetting rejectionReason(const std::optional<WebUrl>& url, const FetchRoutes::Resolver& resolve);

// The page, a refusal ("Refused: …") or a failure ("Fetch failed: …"); never
// throws. `timeout` (seconds) ends a fetch that makes no progress for that
// long; the stop token ends it at once.
std::string fetchURLAsText(const std::string& text, double timeout, std::stop_token stop, const FetchRoutes& routes);

}  // namespace nurlo::PageFetcher
