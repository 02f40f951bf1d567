/*
 * Makes a new P-256 key, builds a certificate for localhost around it, signs it with that same key
 * and writes both as PEM files. The folder must exist already, as nothing here creates it.
 */
#include "support/test_certificate.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/nid.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace nurlo::testing {

TestCertificate writeSelfSignedCertificate(const std::string& folder) {
  TestCertificate files{folder + "/cert.pem", folder + "/key.pem"};
  EC_KEY* ec = EC_KEY_new_by_curve_name(NID_X9_62_prime256v1);
  EC_KEY_generate_key(ec);
  EVP_PKEY* key = EVP_PKEY_new();
  // `key` owns `ec` from here on, so freeing `key` at the end frees both.
  EVP_PKEY_assign_EC_KEY(key, ec);

  X509* certificate = X509_new();
  // The field counts from zero: 2 means X.509 version 3.
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  // Valid from an hour ago until a day from now, so a slightly slow clock still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1,
                             0);
  X509_set_issuer_name(certificate, name);
  // The signature covers the fields set above, so signing comes after them.
  if (!X509_sign(certificate, key, EVP_sha256())) throw std::runtime_error("cannot sign the test certificate");

  BIO* out = BIO_new_file(files.certFile.c_str(), "w");
  PEM_write_bio_X509(out, certificate);
  BIO_free(out);
  out = BIO_new_file(files.keyFile.c_str(), "w");
  PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
  BIO_free(out);
  X509_free(certificate);
  EVP_PKEY_free(key);
  return files;
}

}  // namespace nurlo::testing
