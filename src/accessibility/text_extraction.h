// read_text's body: the visible text under an element, collected from its
// accessibility subtree and put in reading order (rows top to bottom, pieces
// left to right), cut at a character limit, with a header saying what was
// read and whether anything was left out.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "accessibility/read_text_payload.h"
#include "platform/geometry.h"

namespace nurlo {

struct TextFragment {
  std::string text;
  Rect frame;  // screen points, y downward
  bool operator==(const TextFragment&) const = default;
};

// Never fails: an unknown id, or an element without text, is said in the
// payload's text. A stop (the call's cancellation or the emergency stop) ends
// the walk or the drawing of pages and their identifiers, and is said too.
ReadTextPayload readText(int64_t id, size_t maxChars, bool asText, const std::stop_token& stop = {});

// The fragments as lines: a fragment joins a row when its top is within 5
// points of the row's first top; within a row, a blank separates two pieces
// more than 2 points apart.
std::vector<std::string> readingOrderLines(std::vector<TextFragment> fragments);

}  // namespace nurlo
