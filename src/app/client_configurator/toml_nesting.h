// How deep a TOML text nests its tables and values, measured by a flat scan
// before any parsing: the parser builds one table per part of a dotted key
// and walks, copies, compares and frees the result by recursion, so a file
// of a few hundred kilobytes (`a.a.a.… = 1`) would run its reader out of
// stack. A text deeper than its bound is not read at all.
#pragma once

#include <cstddef>
#include <string_view>

namespace nurlo::TomlNesting {

// Deeper than any configuration a person writes, shallow enough for the
// parser's recursion on any thread.
inline constexpr std::size_t kDeepest = 128;

// Whether no value of the text lies more than `deepest` levels down, each
// part of a table header or dotted key and each array or inline table
// counting one (a header's part two, once the text has an array of tables:
// it may name one, and what follows it then lies in one of its tables). Text that is not TOML gets some answer; the parser refuses
// it afterwards. Takes time and memory in proportion to the text.
bool within(std::string_view text, std::size_t deepest = kDeepest);

}  // namespace nurlo::TomlNesting
