/*
 * Builds TLS client contexts and keeps one per trust anchor path in a process-wide map. A context
 * is fully configured before it enters the map, whose shared_ptr then keeps it alive even when no
 * fetch is using it.
 */
#include "system/client_tls.h"

#include <map>
#include <stdexcept>

#include "support/boringssl_library.h"
#include "support/thread_annotations.h"

namespace nurlo {

namespace {

const BoringSslLibrary& lib() { return BoringSslLibrary::require(); }

constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

}  // namespace

std::string takeTLSError(const std::string& fallback) {
  uint32_t code = lib().ERR_get_error();
  // Drops the remaining errors so that a later failure does not report them as its own.
  lib().ERR_clear_error();
  if (code == 0) return fallback;
  char buffer[256];
  lib().ERR_error_string_n(code, buffer, sizeof buffer);
  return buffer;
}

std::shared_ptr<ClientTLS> ClientTLS::shared(const std::optional<std::string>& extraTrustAnchors) {
  static Mutex lock;
  static std::map<std::string, std::shared_ptr<ClientTLS>> built GUARDED_BY(lock);
  // Held while building too, so two threads asking for the same anchors cannot build the context
  // twice.
  MutexLock held(lock);
  std::string key = extraTrustAnchors.value_or("");
  if (auto found = built.find(key); found != built.end()) return found->second;

  SSL_CTX* context = lib().SSL_CTX_new(lib().TLS_client_method());
  if (context == nullptr) throw std::runtime_error(takeTLSError("cannot create a TLS context"));
  // Owned before the steps that can throw, so a failure below frees the context.
  auto owner = std::shared_ptr<ClientTLS>(new ClientTLS(context));
  lib().SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  lib().SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  if (lib().SSL_CTX_load_verify_locations(context, kSystemBundle, nullptr) != 1) {
    throw std::runtime_error("cannot read the CA bundle " + std::string(kSystemBundle) + ": " +
                             takeTLSError("unknown error"));
  }
  if (extraTrustAnchors && lib().SSL_CTX_load_verify_locations(context, extraTrustAnchors->c_str(), nullptr) != 1) {
    throw std::runtime_error("cannot read the trust anchors " + *extraTrustAnchors + ": " +
                             takeTLSError("unknown error"));
  }
  // Reached only once the trust files are loaded: a failed attempt is not remembered, and the next
  // call tries again.
  built.emplace(key, owner);
  return owner;
}

ClientTLS::~ClientTLS() { lib().SSL_CTX_free(context_); }

}  // namespace nurlo
