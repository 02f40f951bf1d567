// Fetches one public http or https page and returns it as text for the
// assistant to read. It never reaches into the network the machine sits in:
// every hop's host is resolved once, every address it answers is vetted, and
// the connection goes only to a vetted address.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "support/tool_text.h"
#include "system/fetch_routes.h"
#include "system/web_url.h"

namespace nurlo::PageFetcher {

// Why the URL must not be fetched, why its host could not be looked up in
// time, or the vetted addresses of its host in the resolver's order.
struct Vetting {
  std::optional<std::string> refusal;
  std::optional<std::string> failure;
  std::vector<std::string> addresses;
};

// The addresses of a host, or why the lookup gave none in time ("timed out
// resolving HOST", "cancelled").
using Lookup = std::function<std::expected<std::vector<std::string>, std::string>(const std::string& host)>;

// Asks the lookup once. A URL that did not parse is passed as none.
Vetting rejectionReason(const std::optional<WebUrl>& url, const Lookup& lookup);

// The page, a refusal ("Refused: …") or a failure ("Fetch failed: …"); never
// throws. `timeout` (seconds) bounds the whole fetch: the host lookups, every
// redirect, the headers, the body and the reading of the page. The stop
// token ends it at once.
ToolText fetchURLAsText(const std::string& text, double timeout, std::stop_token stop, const FetchRoutes& routes);

}  // namespace nurlo::PageFetcher
