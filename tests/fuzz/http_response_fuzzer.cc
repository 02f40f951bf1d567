// Bytes a web server answers with, served from 127.0.0.1 to the HTTP client
// as fetch_url uses it: no answer may crash or hang the client, a body never
// grows past its limit, and the text fetch_url makes of any answer is valid
// UTF-8 that starts as one of its three forms.
//
// The first byte chooses the reader: the client alone with a small body
// limit, or the whole page fetch (redirects to the same server included).

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_environment.h"
#include "loopback_server.h"
#include "support/utf8_text.h"
#include "system/fetch_routes.h"
#include "system/http_client.h"
#include "system/page_fetcher.h"

using namespace nurlo;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::prepareEnvironment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Lives as long as the process.
  static auto* server = new fuzzing::LoopbackServer(fuzzing::LoopbackServer::Waits::requestHead);
  static const FetchRoutes routes =
      *FetchRoutes::parse("public.test=203.0.113.5:80@127.0.0.1:" + std::to_string(server->port()));
  if (size == 0) return 0;
  server->answerWith(std::string(reinterpret_cast<const char*>(data + 1), size - 1));

  if (data[0] & 1) {
    const std::string text = PageFetcher::fetchURLAsText("http://public.test/page", 5, {}, routes).text;
    fuzzing::require(Utf8Text::isValid(text), "the fetched text is not valid UTF-8");
    fuzzing::require(text.starts_with("URL: http://public.test/") || text.starts_with("Fetch failed: ") ||
                         text.starts_with("Refused: "),
                     "the fetched text has none of its forms");
    return 0;
  }
  HttpRequest request{.url = *WebUrl::parse("http://public.test/page"),
                      .addresses = {"203.0.113.5"},
                      .connect = routes.connect,
                      .headers = {{"Connection", "close"}},
                      .idleTimeout = std::chrono::seconds(5),
                      .bodyLimit = 64};
  auto response = HttpClient::get(request);
  if (response) {
    fuzzing::require(response->body.size() <= request.bodyLimit, "a body grew past its limit");
    fuzzing::require(response->status >= 100 && response->status <= 999, "a status that is no status");
  }
  return 0;
}
