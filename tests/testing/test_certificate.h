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

struct TestAuthority {
  std::string caFile;  // the authority's certificate, a trust anchor
  TestCertificate leaf;
};

// Writes a test certificate authority (ca.pem) and a server certificate for
// `host` signed by it (leaf.pem, leaf-key.pem; the name in subjectAltName).
TestAuthority writeAuthorityAndLeaf(const std::string& folder, const std::string& host);

}  // namespace nurlo::testing
