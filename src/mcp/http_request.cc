/*
 * Stores and looks up request headers, comparing names exactly when adding but without regard to
 * ASCII case when reading.
 */
#include "mcp/http_request.h"

#include <algorithm>

namespace nurlo::mcp {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

std::optional<std::string> HTTPRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // With "Accept" and "accept" held as two entries, the one added first answers for either
    // spelling.
    if (equalsIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

void HTTPRequest::addHeader(std::string name, std::string value) {
  for (auto& [key, existing] : headers) {
    if (key == name) {
      existing += ", ";
      existing += value;
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

}  // namespace nurlo::mcp
