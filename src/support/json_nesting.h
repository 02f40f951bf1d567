// How deeply a JSON text nests its arrays and objects, counted by a flat scan
// before any parsing. The parsers read any depth without recursion, but
// copies, comparisons, writers and most walks of the value recurse once per
// level, so outside text deeper than its reader's bound is refused unread.
#pragma once

#include <cstddef>
#include <string_view>

namespace nurlo::JsonNesting {

// The deepest nesting of arrays and objects in the text; stops counting once
// past `limit`. Brackets inside strings are text. Text that is not JSON gets
// some answer; its parser refuses it afterwards. Takes time in proportion to
// the text and no memory.
std::size_t depth(std::string_view text, std::size_t limit);

// Whether no array or object of the text lies more than `deepest` levels down.
inline bool within(std::string_view text, std::size_t deepest) { return depth(text, deepest) <= deepest; }

}  // namespace nurlo::JsonNesting
