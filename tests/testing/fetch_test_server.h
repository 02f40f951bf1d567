// The Node page server of the fetch_url tests, on 127.0.0.1, with a test
// certificate authority and a leaf for public.test made here. Stopped (and
// its folder removed) at scope end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "testing/nurlo_process.h"
#include "testing/temp_dir.h"
#include "testing/test_certificate.h"

namespace nurlo::testing {

class FetchTestServer {
 public:
  FetchTestServer();

  uint16_t httpPort() const { return httpPort_; }
  uint16_t httpsPort() const { return httpsPort_; }
  // The trust anchor that makes the https leaf valid.
  const std::string& caFile() const { return authority_.caFile; }
  // Routes public.test (203.0.113.5) to the two ports, and other.test
  // (203.0.113.6), a name the leaf does not carry, to the https one.
  std::string routes() const;

 private:
  TempDir folder_;
  TestAuthority authority_;
  std::unique_ptr<NurloProcess> node_;
  uint16_t httpPort_ = 0;
  uint16_t httpsPort_ = 0;
};

}  // namespace nurlo::testing
