// BoringSSL, loaded on first use: TLS for the HTTP host and fetch_url,
// hashes, scrypt and base64. Linking it costs every worker's start some
// fifteen hundred symbol look-ups (libcrypto resolves its own symbols one by
// one), while a worker over stdio without fetch_url never needs it. Members
// carry the functions' own names, so call sites read as the library's API.
#pragma once

#include <openssl/base64.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <expected>
#include <string>

namespace nurlo {

struct BoringSslLibrary {
  // libcrypto
  decltype(&::BIO_new) BIO_new;
  decltype(&::BIO_read) BIO_read;
  decltype(&::BIO_s_mem) BIO_s_mem;
  decltype(&::BIO_write) BIO_write;
  decltype(&::CRYPTO_memcmp) CRYPTO_memcmp;
  decltype(&::ERR_clear_error) ERR_clear_error;
  decltype(&::ERR_error_string_n) ERR_error_string_n;
  decltype(&::ERR_get_error) ERR_get_error;
  decltype(&::EVP_DecodeBase64) EVP_DecodeBase64;
  decltype(&::EVP_DecodedLength) EVP_DecodedLength;
  decltype(&::EVP_EncodeBlock) EVP_EncodeBlock;
  decltype(&::EVP_EncodedLength) EVP_EncodedLength;
  decltype(&::EVP_PBE_scrypt) EVP_PBE_scrypt;
  decltype(&::RAND_bytes) RAND_bytes;
  decltype(&::SHA256) SHA256;
  decltype(&::SHA256_Final) SHA256_Final;
  decltype(&::SHA256_Init) SHA256_Init;
  decltype(&::SHA256_Update) SHA256_Update;
  decltype(&::X509_VERIFY_PARAM_set1_ip_asc) X509_VERIFY_PARAM_set1_ip_asc;
  decltype(&::X509_verify_cert_error_string) X509_verify_cert_error_string;
  // libssl
  decltype(&::SSL_CTX_check_private_key) SSL_CTX_check_private_key;
  decltype(&::SSL_CTX_free) SSL_CTX_free;
  decltype(&::SSL_CTX_load_verify_locations) SSL_CTX_load_verify_locations;
  decltype(&::SSL_CTX_new) SSL_CTX_new;
  decltype(&::SSL_CTX_set_min_proto_version) SSL_CTX_set_min_proto_version;
  decltype(&::SSL_CTX_set_verify) SSL_CTX_set_verify;
  decltype(&::SSL_CTX_use_PrivateKey_file) SSL_CTX_use_PrivateKey_file;
  decltype(&::SSL_CTX_use_certificate_chain_file) SSL_CTX_use_certificate_chain_file;
  decltype(&::SSL_do_handshake) SSL_do_handshake;
  decltype(&::SSL_free) SSL_free;
  decltype(&::SSL_get0_param) SSL_get0_param;
  decltype(&::SSL_get_error) SSL_get_error;
  decltype(&::SSL_get_rbio) SSL_get_rbio;
  decltype(&::SSL_get_verify_result) SSL_get_verify_result;
  decltype(&::SSL_get_wbio) SSL_get_wbio;
  decltype(&::SSL_is_init_finished) SSL_is_init_finished;
  decltype(&::SSL_new) SSL_new;
  decltype(&::SSL_read) SSL_read;
  decltype(&::SSL_set1_host) SSL_set1_host;
  decltype(&::SSL_set_accept_state) SSL_set_accept_state;
  decltype(&::SSL_set_bio) SSL_set_bio;
  decltype(&::SSL_set_connect_state) SSL_set_connect_state;
  decltype(&::SSL_set_tlsext_host_name) SSL_set_tlsext_host_name;
  decltype(&::SSL_write) SSL_write;
  decltype(&::TLS_client_method) TLS_client_method;
  decltype(&::TLS_server_method) TLS_server_method;

  // The loaded table, or why it could not be loaded; loads on the first call,
  // from any thread.
  static const std::expected<BoringSslLibrary, std::string>& shared();
  // The loaded table; throws std::runtime_error with the reason otherwise,
  // for callers whose failures are already exceptions.
  static const BoringSslLibrary& require();
};

}  // namespace nurlo
