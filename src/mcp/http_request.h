// One HTTP request as the streamable-HTTP transport sees it: already parsed,
// its body collected, its path separated from the query.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mcp/wait_allowance.h"

namespace nurlo::mcp {

struct HTTPRequest {
  std::string method;
  // Names as received; a name repeated with the same spelling is one entry
  // whose values are joined with ", ".
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;  // none when empty
  std::string path;
  // Bounds the calls of this request that wait, with those of every request
  // from the same client address; none: no bound of its own.
  std::shared_ptr<WaitAllowance> waits;

  // Header lookup ignores the letter case of names.
  std::optional<std::string> header(std::string_view name) const;

  // Adds a received header, joining it to an earlier one of the same spelling.
  void addHeader(std::string name, std::string value);
};

bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace nurlo::mcp
