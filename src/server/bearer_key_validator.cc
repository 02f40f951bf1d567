#include "server/bearer_key_validator.h"

#include "server/http_access_control.h"

namespace nurlo {
namespace {

mcp::HTTPResponse refuse(std::string_view detail) {
  return mcp::HTTPResponse::error(401, mcp::HTTPErrorCategory::invalidRequest, detail);
}

}  // namespace

std::optional<mcp::HTTPResponse> BearerKeyValidator::validate(const mcp::HTTPRequest& request,
                                                              const mcp::ValidationContext&) const {
  auto value = request.header("Authorization");
  if (!value) return refuse("Missing Authorization header. This server requires Authorization: Bearer <key>.");
  // The scheme's letter case does not matter ("bearer k" is the same); one
  // space separates it from the key, which must match exactly.
  constexpr std::string_view kScheme = "Bearer ";
  std::string_view text(*value);
  if (text.size() < kScheme.size() || !mcp::equalsIgnoringCase(text.substr(0, kScheme.size()), kScheme)) {
    return refuse("Invalid bearer token.");
  }
  std::string_view token = text.substr(kScheme.size());
  if (!HTTPAccessControl::constantTimeEquals(token, key_)) return refuse("Invalid bearer token.");
  return std::nullopt;
}

}  // namespace nurlo
