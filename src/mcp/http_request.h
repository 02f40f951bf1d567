// One HTTP request as the streamable-HTTP transport sees it: already parsed,
// its body collected, its path separated from the query.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nurlo::mcp {

struct HTTPRequest {
  std::string method;
  // Names as received; a name repeated with the same spelling is one entry
  // whose values are joined with ", ".
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;  // none when empty
  std::string path;

  // Header lookup ignores the letter case of names.
  std::optional<std::string> header(std::string_view name) const;

  // Adds a received header, joining it to an earlier one of the same spelling.
  void addHeader(std::string name, std::string value);
};

bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace nurlo::mcp
