// What read_text hands the dispatcher, and the choice between sending a
// long text as text or as compact rendered pages.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "support/tool_text.h"

namespace nurlo {

struct ReadTextPayload {
  std::string text;                        // what the client reads
  std::vector<std::vector<uint8_t>> pages;  // PNG images, empty unless pages were rendered
  std::string recordText;                  // header and body as text, for workflow records
  ToolOutcome outcome = ToolOutcome::succeeded;
  bool operator==(const ReadTextPayload&) const = default;
};

// Header and body as text, unless `asText` is false, the body is long
// (1200 characters or more) and its pages cost clearly fewer tokens than its
// text: then a note, the pages and the identifiers that are unsafe to read
// back from pixels. None when the stop came before the pages and their
// identifiers were ready.
std::optional<ReadTextPayload> encodeReadText(const std::string& body, const std::string& header, bool asText,
                                              const std::stop_token& stop = {});

}  // namespace nurlo
