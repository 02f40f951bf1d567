// A self-signed certificate and its key, written as PEM files for TLS tests.
#pragma once

#include <string>

namespace nurlo::testing {

struct TestCertificate {
  std::string certFile;
  std::string keyFile;
};

// Writes cert.pem and key.pem (CN=localhost, P-256) into the folder.
TestCertificate writeSelfSignedCertificate(const std::string& folder);

}  // namespace nurlo::testing
