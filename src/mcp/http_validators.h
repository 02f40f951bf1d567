// The standard request checks of the streamable-HTTP transport. Each refuses
// with an invalid-request error that carries the transport's session id.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mcp/http_request_validator.h"

namespace nurlo::mcp::HTTPValidators {

// DNS-rebinding protection: a present Host header must be one of the hosts
// (421), a present Origin header one of the origins (403).
std::shared_ptr<const RequestValidator> origin(std::vector<std::string> allowedHosts,
                                               std::vector<std::string> allowedOrigins);
// The same protection for a listener whose Host header cannot be pinned
// down: a present Origin header must be one of those `allowedOrigins` gives
// when the request arrives (403), letter case aside.
std::shared_ptr<const RequestValidator> origin(std::function<std::vector<std::string>()> allowedOrigins);
// The loopback set for a port: 127.0.0.1, localhost and [::1], with the
// https origins too when the listener serves TLS.
std::shared_ptr<const RequestValidator> loopbackOrigin(int64_t port, bool tls = false);

enum class AcceptMode { requireEventStream };
std::shared_ptr<const RequestValidator> acceptHeader(AcceptMode mode = AcceptMode::requireEventStream);
std::shared_ptr<const RequestValidator> contentType();
std::shared_ptr<const RequestValidator> protocolVersion();
std::shared_ptr<const RequestValidator> session();

}  // namespace nurlo::mcp::HTTPValidators
