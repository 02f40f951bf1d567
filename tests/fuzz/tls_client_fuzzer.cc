// Bytes a web server answers an https fetch with, served from 127.0.0.1 to
// the HTTP client as fetch_url uses it: its TLS client handshake (BoringSSL
// behind our memory buffers, the certificate checked against the system's
// anchors) and whatever follows. No answer may crash or hang the client; a
// failure is told in a sentence of valid UTF-8.
//
// The whole input is what the server sends once it has the client's first
// flight.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_environment.h"
#include "loopback_server.h"
#include "support/utf8_text.h"
#include "system/fetch_routes.h"
#include "system/http_client.h"

using namespace nurlo;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::prepareEnvironment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Lives as long as the process.
  static auto* server = new fuzzing::LoopbackServer(fuzzing::LoopbackServer::Waits::firstBytes);
  static const FetchRoutes routes =
      *FetchRoutes::parse("public.test=203.0.113.5:443@127.0.0.1:" + std::to_string(server->port()));
  server->answerWith(std::string(reinterpret_cast<const char*>(data), size));

  HttpRequest request{.url = *WebUrl::parse("https://public.test/page"),
                      .addresses = {"203.0.113.5"},
                      .connect = routes.connect,
                      .headers = {{"Connection", "close"}},
                      .idleTimeout = std::chrono::seconds(5),
                      .bodyLimit = 64};
  auto response = HttpClient::get(request);
  if (response) {
    fuzzing::require(response->body.size() <= request.bodyLimit, "a body grew past its limit");
  } else {
    fuzzing::require(!response.error().empty() && Utf8Text::isValid(response.error()), "a failure that is no text");
  }
  return 0;
}
