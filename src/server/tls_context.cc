#include "server/tls_context.h"

#include <stdexcept>

#include "support/boringssl_library.h"

namespace nurlo {
namespace {

const BoringSslLibrary& lib() { return BoringSslLibrary::require(); }

[[noreturn]] void fail(const std::string& what) {
  std::string text = what;
  if (uint32_t code = lib().ERR_get_error()) {
    char buffer[256];
    lib().ERR_error_string_n(code, buffer, sizeof buffer);
    text += ": ";
    text += buffer;
  }
  lib().ERR_clear_error();
  throw std::runtime_error(text);
}

}  // namespace

std::shared_ptr<TLSContext> TLSContext::fromPEMFiles(const std::string& certFile, const std::string& keyFile) {
  SSL_CTX* context = lib().SSL_CTX_new(lib().TLS_server_method());
  if (!context) fail("cannot create a TLS context");
  auto owner = std::shared_ptr<TLSContext>(new TLSContext(context));
  // Nothing older than TLS 1.2: the older versions have known breaks.
  lib().SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  lib().SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
  if (lib().SSL_CTX_use_certificate_chain_file(context, certFile.c_str()) != 1) {
    fail("cannot read the certificate chain " + certFile);
  }
  if (lib().SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    fail("cannot read the private key " + keyFile);
  }
  if (lib().SSL_CTX_check_private_key(context) != 1) fail("the private key does not match the certificate");
  return owner;
}

TLSContext::~TLSContext() { lib().SSL_CTX_free(context_); }

std::shared_ptr<TLSContext> makeSSLContext(const ServerConfig& settings) {
  if (!settings.certFile || !settings.keyFile) return nullptr;
  return TLSContext::fromPEMFiles(*settings.certFile, *settings.keyFile);
}

}  // namespace nurlo
