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
  constexpr std::string_view kScheme = "Bearer ";
  if (!value->starts_with(kScheme)) return refuse("Invalid bearer token.");
  std::string_view token = std::string_view(*value).substr(kScheme.size());
  if (!HTTPAccessControl::constantTimeEquals(token, key_)) return refuse("Invalid bearer token.");
  return std::nullopt;
}

}  // namespace nurlo
