#include "server/tls_context.h"

#include <stdexcept>

#include "support/boringssl_library.h"
#include "support/file_io.h"

namespace nurlo {
namespace {

const BoringSslLibrary& lib() { return BoringSslLibrary::require(); }

// The library's error codes name its routines, not the user's mistake: the
// words say which file and what to give instead.
[[noreturn]] void fail(const std::string& what) {
  lib().ERR_clear_error();
  throw std::runtime_error(what);
}

bool holdsPEM(const std::string& path, std::string_view label) {
  auto text = FileIO::read(path);
  return text && text->find(std::string("-----BEGIN ") + std::string(label)) != std::string::npos;
}

// Given the other file of the pair, the likeliest mistake is the pair the
// wrong way round: said as such.
std::string swapped(const std::string& certFile, const std::string& keyFile) {
  if (holdsPEM(certFile, "") && !holdsPEM(certFile, "CERTIFICATE") && holdsPEM(keyFile, "CERTIFICATE")) {
    return ". It looks like the two are the wrong way round: --ssl-certfile takes the certificate, --ssl-keyfile "
           "the private key";
  }
  return "";
}

bool readsAsPrivateKey(const std::string& keyFile) {
  SSL_CTX* scratch = lib().SSL_CTX_new(lib().TLS_server_method());
  if (!scratch) return false;
  const bool read = lib().SSL_CTX_use_PrivateKey_file(scratch, keyFile.c_str(), SSL_FILETYPE_PEM) == 1;
  lib().SSL_CTX_free(scratch);
  return read;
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
    fail("cannot read a PEM certificate chain from " + certFile + " (the --ssl-certfile)" +
         swapped(certFile, keyFile));
  }
  if (lib().SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    // The library refuses a key that does not match the certificate as it
    // refuses one it cannot read: a context with no certificate tells them
    // apart.
    if (readsAsPrivateKey(keyFile)) {
      fail("the private key in " + keyFile + " does not belong to the certificate in " + certFile);
    }
    fail("cannot read a PEM private key from " + keyFile + " (the --ssl-keyfile)");
  }
  if (lib().SSL_CTX_check_private_key(context) != 1) {
    fail("the private key in " + keyFile + " does not belong to the certificate in " + certFile);
  }
  return owner;
}

TLSContext::~TLSContext() { lib().SSL_CTX_free(context_); }

std::shared_ptr<TLSContext> makeSSLContext(const ServerConfig& settings) {
  if (!settings.certFile || !settings.keyFile) return nullptr;
  return TLSContext::fromPEMFiles(*settings.certFile, *settings.keyFile);
}

}  // namespace nurlo
