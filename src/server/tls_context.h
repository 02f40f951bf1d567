// The TLS server context of the HTTP host, built once from PEM files and
// shared by every connection.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "config/server_config.h"

struct ssl_ctx_st;

namespace nurlo {

class TLSContext {
 public:
  // Throws std::runtime_error with the TLS library's error when the chain or
  // the key cannot be read or do not belong together.
  static std::shared_ptr<TLSContext> fromPEMFiles(const std::string& certFile, const std::string& keyFile);
  ~TLSContext();

  ssl_ctx_st* native() const { return context_; }

 private:
  explicit TLSContext(ssl_ctx_st* context) : context_(context) {}
  ssl_ctx_st* context_;
};

// None unless both the certificate and the key file are configured.
std::shared_ptr<TLSContext> makeSSLContext(const ServerConfig& settings);

}  // namespace nurlo
