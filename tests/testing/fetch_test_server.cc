/*
 * Starts the Node script as a child process and learns its two ports from the first line it
 * prints. The constructor returns only once both are known, so routes() can build on them.
 */
#include "testing/fetch_test_server.h"
#include "testing/build_paths.h"

#include <cstdio>
#include <stdexcept>

namespace nurlo::testing {

// The certificates are written into folder_, which is declared before authority_ and so is ready
// by then.
FetchTestServer::FetchTestServer() : authority_(writeAuthorityAndLeaf(folder_.path(), "public.test")) {
  node_ = std::make_unique<NurloProcess>(NurloProcess::Options{
      .args = {"node", std::string(nurlo::testing::testSourceDir()) + "/system/fetch_test_server.mjs", authority_.leaf.certFile,
               authority_.leaf.keyFile},
      .home = folder_.path(),
      .binary = "/usr/bin/env"});
  auto line = node_->readLine(std::chrono::seconds(20));
  unsigned http = 0;
  unsigned https = 0;
  // Both numbers must be read; a timeout or another first line throws with the child's error
  // output.
  if (!line || std::sscanf(line->c_str(), "http=%u https=%u", &http, &https) != 2) {
    throw std::runtime_error("the fetch test server did not start: " + node_->stderrText());
  }
  httpPort_ = static_cast<uint16_t>(http);
  httpsPort_ = static_cast<uint16_t>(https);
}

std::string FetchTestServer::routes() const {
  std::string http = std::to_string(httpPort_);
  std::string https = std::to_string(httpsPort_);
  // With ports 4000 and 4443, public.test:80 goes to 4000, while public.test:443 and other.test go
  // to 4443.
  return "public.test=203.0.113.5:80@127.0.0.1:" + http + ",public.test=203.0.113.5:443@127.0.0.1:" + https +
         ",other.test=203.0.113.6@127.0.0.1:" + https;
}

}  // namespace nurlo::testing
