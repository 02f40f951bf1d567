/*
 * Stops at the first validator that refuses, so later ones are not called; an empty pipeline
 * passes every request.
 */
#include "mcp/http_request_validator.h"

namespace nurlo::mcp {

std::optional<HTTPResponse> runValidation(const ValidationPipeline& pipeline, const HTTPRequest& request,
                                          const ValidationContext& context) {
  for (const auto& validator : pipeline) {
    if (auto refusal = validator->validate(request, context)) return refusal;
  }
  return std::nullopt;
}

}  // namespace nurlo::mcp
