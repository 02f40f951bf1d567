/*
 * Builds P-256 keys and X.509 certificates in memory with OpenSSL and writes them out as PEM. One
 * entry point makes a single certificate that signs itself; the other makes an authority first and
 * then a server certificate signed with the authority's key. In both, signing comes after the
 * fields and extensions are set, because the signature covers them, and the files are written
 * after signing.
 */
#include "testing/test_certificate.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/nid.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace nurlo::testing {

TestCertificate writeSelfSignedCertificate(const std::string& folder) {
  TestCertificate files{folder + "/cert.pem", folder + "/key.pem"};
  EC_KEY* ec = EC_KEY_new_by_curve_name(NID_X9_62_prime256v1);
  EC_KEY_generate_key(ec);
  EVP_PKEY* key = EVP_PKEY_new();
  // The assignment hands the EC key over to the EVP key, so freeing the EVP key later releases
  // both.
  EVP_PKEY_assign_EC_KEY(key, ec);

  X509* certificate = X509_new();
  // The version field counts from zero, so 2 means X.509 version 3.
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  // The offsets are seconds from now: valid since one hour ago, for 24 hours to come. The hour in
  // the past keeps a slightly late clock from seeing a certificate that is not valid yet.
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1,
                             0);
  // Issuer and subject are the same name, and the key that signs below is the certificate's own,
  // which makes it self-signed.
  X509_set_issuer_name(certificate, name);
  if (!X509_sign(certificate, key, EVP_sha256())) throw std::runtime_error("cannot sign the test certificate");

  BIO* out = BIO_new_file(files.certFile.c_str(), "w");
  PEM_write_bio_X509(out, certificate);
  BIO_free(out);
  out = BIO_new_file(files.keyFile.c_str(), "w");
  // Without a cipher the key is written unencrypted, so it loads without a passphrase.
  PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
  BIO_free(out);
  X509_free(certificate);
  EVP_PKEY_free(key);
  return files;
}

namespace {

EVP_PKEY* newKey() {
  EC_KEY* ec = EC_KEY_new_by_curve_name(NID_X9_62_prime256v1);
  EC_KEY_generate_key(ec);
  EVP_PKEY* key = EVP_PKEY_new();
  EVP_PKEY_assign_EC_KEY(key, ec);
  return key;
}

// The context gives OpenSSL both certificates, because some values are computed from them: "hash"
// uses the subject's public key and "keyid" the issuer's key identifier. X509_add_ext stores a
// copy, so the extension made here is freed afterwards.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_nconf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) throw std::runtime_error("cannot make a certificate extension");
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// Returns a certificate that still has no issuer, extensions or signature. The caller adds them in
// that order and frees the result. Version 3, stored as 2, is what allows the extensions.
X509* newCertificate(EVP_PKEY* key, const std::string& commonName, long serial) {
  X509* certificate = X509_new();
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
  X509_set_pubkey(certificate, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  return certificate;
}

void writeCertificate(const std::string& file, X509* certificate) {
  BIO* out = BIO_new_file(file.c_str(), "w");
  PEM_write_bio_X509(out, certificate);
  BIO_free(out);
}

void writeKey(const std::string& file, EVP_PKEY* key) {
  BIO* out = BIO_new_file(file.c_str(), "w");
  PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
  BIO_free(out);
}

}  // namespace

TestAuthority writeAuthorityAndLeaf(const std::string& folder, const std::string& host) {
  TestAuthority files{folder + "/ca.pem", {folder + "/leaf.pem", folder + "/leaf-key.pem"}};
  EVP_PKEY* caKey = newKey();
  X509* ca = newCertificate(caKey, "nurlo test authority", 1);
  X509_set_issuer_name(ca, X509_get_subject_name(ca));
  addExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
  // This has to be in place before the leaf is built: the leaf's "keyid" extension is taken from
  // the authority's subject key identifier.
  addExtension(ca, ca, NID_subject_key_identifier, "hash");
  if (!X509_sign(ca, caKey, EVP_sha256())) throw std::runtime_error("cannot sign the test authority");

  EVP_PKEY* leafKey = newKey();
  // Serial 2, as the authority used 1 for itself and an issuer's serial numbers must differ.
  X509* leaf = newCertificate(leafKey, host, 2);
  X509_set_issuer_name(leaf, X509_get_subject_name(ca));
  addExtension(leaf, ca, NID_basic_constraints, "critical,CA:FALSE");
  addExtension(leaf, ca, NID_ext_key_usage, "serverAuth");
  addExtension(leaf, ca, NID_authority_key_identifier, "keyid");
  addExtension(leaf, ca, NID_subject_alt_name, ("DNS:" + host).c_str());
  // Signed with the authority's key, not the leaf's own. The authority's key is never written out,
  // so no further leaf can be signed once this function has returned.
  if (!X509_sign(leaf, caKey, EVP_sha256())) throw std::runtime_error("cannot sign the test leaf");

  writeCertificate(files.caFile, ca);
  writeCertificate(files.leaf.certFile, leaf);
  writeKey(files.leaf.keyFile, leafKey);
  X509_free(leaf);
  X509_free(ca);
  EVP_PKEY_free(leafKey);
  EVP_PKEY_free(caKey);
  return files;
}

}  // namespace nurlo::testing
