// The first check of every HTTP request when a bearer key is set:
// "Authorization: Bearer <key>", the scheme in any letter case, the key
// matched exactly and in constant time.
#pragma once

#include <string>

#include "mcp/http_request_validator.h"

namespace nurlo {

class BearerKeyValidator : public mcp::RequestValidator {
 public:
  explicit BearerKeyValidator(std::string key) : key_(std::move(key)) {}
  std::optional<mcp::HTTPResponse> validate(const mcp::HTTPRequest& request,
                                            const mcp::ValidationContext& context) const override;

 private:
  std::string key_;
};

}  // namespace nurlo
