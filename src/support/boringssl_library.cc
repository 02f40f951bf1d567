/*
 * Builds one process-wide table of BoringSSL function pointers by opening two shared libraries at
 * run time. A private loader fills a local table from libcrypto and then libssl, stopping at the
 * first that fails and passing its error text on. The shared accessor runs that loader once and
 * keeps the outcome, and the throwing accessor is a thin layer over it, so both see the same table
 * or the same error.
 */
#include "support/boringssl_library.h"

#include <stdexcept>

#include "support/system_library.h"

namespace nurlo {
namespace {

// Debian ships BoringSSL outside the loader's search path; libssl finds
// libcrypto through its own run path.
constexpr const char* kCrypto = NURLO_BORINGSSL_DIR "/libcrypto.so.0";
// The compiler joins the two literals, so NURLO_BORINGSSL_DIR has to expand to a quoted string.
constexpr const char* kSsl = NURLO_BORINGSSL_DIR "/libssl.so.0";

std::expected<BoringSslLibrary, std::string> load() {
  // Value-initialised, so a member with no bind line below stays null instead of holding garbage.
  BoringSslLibrary t{};
  auto crypto = SystemLibrary::open(kCrypto, [&](void* handle) {
    SymbolBinder bind(handle);
    bind(t.BIO_new, "BIO_new");
    bind(t.BIO_read, "BIO_read");
    bind(t.BIO_s_mem, "BIO_s_mem");
    bind(t.BIO_write, "BIO_write");
    bind(t.CRYPTO_memcmp, "CRYPTO_memcmp");
    bind(t.ERR_clear_error, "ERR_clear_error");
    bind(t.ERR_error_string_n, "ERR_error_string_n");
    bind(t.ERR_get_error, "ERR_get_error");
    bind(t.EVP_DecodeBase64, "EVP_DecodeBase64");
    bind(t.EVP_DecodedLength, "EVP_DecodedLength");
    bind(t.EVP_EncodeBlock, "EVP_EncodeBlock");
    bind(t.EVP_EncodedLength, "EVP_EncodedLength");
    bind(t.EVP_PBE_scrypt, "EVP_PBE_scrypt");
    bind(t.RAND_bytes, "RAND_bytes");
    bind(t.SHA256, "SHA256");
    bind(t.SHA256_Final, "SHA256_Final");
    bind(t.SHA256_Init, "SHA256_Init");
    bind(t.SHA256_Update, "SHA256_Update");
    bind(t.X509_VERIFY_PARAM_set1_ip_asc, "X509_VERIFY_PARAM_set1_ip_asc");
    bind(t.X509_verify_cert_error_string, "X509_verify_cert_error_string");
    // What the binder reports as missing goes back to open, whose result is tested just below.
    return bind.missing();
  });
  if (!crypto) return std::unexpected(crypto.error());
  auto ssl = SystemLibrary::open(kSsl, [&](void* handle) {
    SymbolBinder bind(handle);
    bind(t.SSL_CTX_check_private_key, "SSL_CTX_check_private_key");
    bind(t.SSL_CTX_free, "SSL_CTX_free");
    bind(t.SSL_CTX_load_verify_locations, "SSL_CTX_load_verify_locations");
    bind(t.SSL_CTX_new, "SSL_CTX_new");
    bind(t.SSL_CTX_set_min_proto_version, "SSL_CTX_set_min_proto_version");
    bind(t.SSL_CTX_set_verify, "SSL_CTX_set_verify");
    bind(t.SSL_CTX_use_PrivateKey_file, "SSL_CTX_use_PrivateKey_file");
    bind(t.SSL_CTX_use_certificate_chain_file, "SSL_CTX_use_certificate_chain_file");
    bind(t.SSL_do_handshake, "SSL_do_handshake");
    bind(t.SSL_free, "SSL_free");
    bind(t.SSL_get0_param, "SSL_get0_param");
    bind(t.SSL_get_error, "SSL_get_error");
    bind(t.SSL_get_rbio, "SSL_get_rbio");
    bind(t.SSL_get_verify_result, "SSL_get_verify_result");
    bind(t.SSL_get_wbio, "SSL_get_wbio");
    bind(t.SSL_is_init_finished, "SSL_is_init_finished");
    bind(t.SSL_new, "SSL_new");
    bind(t.SSL_read, "SSL_read");
    bind(t.SSL_set1_host, "SSL_set1_host");
    bind(t.SSL_set_accept_state, "SSL_set_accept_state");
    bind(t.SSL_set_bio, "SSL_set_bio");
    bind(t.SSL_set_connect_state, "SSL_set_connect_state");
    bind(t.SSL_set_tlsext_host_name, "SSL_set_tlsext_host_name");
    bind(t.SSL_write, "SSL_write");
    bind(t.TLS_client_method, "TLS_client_method");
    bind(t.TLS_server_method, "TLS_server_method");
    return bind.missing();
  });
  if (!ssl) return std::unexpected(ssl.error());
  // Only function pointers are copied out, no handle, so the table is usable only while both
  // libraries stay mapped.
  return t;
}

}  // namespace

const std::expected<BoringSslLibrary, std::string>& BoringSslLibrary::shared() {
  // A static local is initialised once even when threads race, and a failure is kept too: later
  // calls return the same error without another attempt.
  static const std::expected<BoringSslLibrary, std::string> loaded = load();
  return loaded;
}

const BoringSslLibrary& BoringSslLibrary::require() {
  const auto& loaded = shared();
  // Since the failure is kept, each further call throws again with the same text.
  if (!loaded) throw std::runtime_error(loaded.error());
  return *loaded;
}

}  // namespace nurlo
