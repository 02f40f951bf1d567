// A check the streamable-HTTP transport applies to a request before the MCP
// server sees it; a pipeline runs them in order and the first refusal wins.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mcp/http_request.h"
#include "mcp/http_response.h"

namespace nurlo::mcp {

struct ValidationContext {
  std::string method;                    // upper-cased
  std::optional<std::string> sessionId;  // the transport's, once it has one
  bool isInitializationRequest = false;
  std::vector<std::string> supportedProtocolVersions;
};

class RequestValidator {
 public:
  virtual ~RequestValidator() = default;
  // None when the request passes; otherwise the refusal.
  virtual std::optional<HTTPResponse> validate(const HTTPRequest& request, const ValidationContext& context) const = 0;
};

using ValidationPipeline = std::vector<std::shared_ptr<const RequestValidator>>;

std::optional<HTTPResponse> runValidation(const ValidationPipeline& pipeline, const HTTPRequest& request,
                                          const ValidationContext& context);

}  // namespace nurlo::mcp
