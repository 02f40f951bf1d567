#include "server/tls_context.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <stdexcept>

namespace nurlo {
namespace {

[[noreturn]] void fail(const std::string& what) {
  std::string text = what;
  if (uint32_t code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    text += ": ";
    text += buffer;
  }
  ERR_clear_error();
  throw std::runtime_error(text);
}

}  // namespace

std::shared_ptr<TLSContext> TLSContext::fromPEMFiles(const std::string& certFile, const std::string& keyFile) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (!context) fail("cannot create a TLS context");
  auto owner = std::shared_ptr<TLSContext>(new TLSContext(context));
  // Nothing older than TLS 1.2: the older versions have known breaks.
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
  if (SSL_CTX_use_certificate_chain_file(context, certFile.c_str()) != 1) {
    fail("cannot read the certificate chain " + certFile);
  }
  if (SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    fail("cannot read the private key " + keyFile);
  }
  if (SSL_CTX_check_private_key(context) != 1) fail("the private key does not match the certificate");
  return owner;
}

TLSContext::~TLSContext() { SSL_CTX_free(context_); }

std::shared_ptr<TLSContext> makeSSLContext(const ServerConfig& settings) {
  if (!settings.certFile || !settings.keyFile) return nullptr;
  return TLSContext::fromPEMFiles(*settings.certFile, *settings.keyFile);
}

}  // namespace nurlo
