// The TLS client settings of page fetches: TLS 1.2 at least and peers
// verified against Debian's CA bundle, loaded explicitly, plus an optional
// extra file of trust anchors. Built once per anchor set and shared.
#pragma once

#include <memory>
#include <optional>
#include <string>

struct ssl_ctx_st;

namespace nurlo {

class ClientTLS {
 public:
  // Throws std::runtime_error with the TLS library's error when a trust
  // file cannot be read.
  static std::shared_ptr<ClientTLS> shared(const std::optional<std::string>& extraTrustAnchors);
  ~ClientTLS();
  ClientTLS(const ClientTLS&) = delete;
  ClientTLS& operator=(const ClientTLS&) = delete;

  ssl_ctx_st* native() const { return context_; }

 private:
  explicit ClientTLS(ssl_ctx_st* context) : context_(context) {}
  ssl_ctx_st* context_;
};

// The first queued TLS library error as text (and the queue cleared), or
// the fallback when there is none.
std::string takeTLSError(const std::string& fallback);

}  // namespace nurlo
