// Shortening of element labels and typed texts so they fit the agent
// cursor's caption.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nurlo {

// Trimmed, line feeds turned into blanks, and cut to `limit` characters with
// a closing "…"; none when nothing but white space is left.
std::optional<std::string> statusFragment(const std::optional<std::string>& text, size_t limit);

// The phrase, then “fragment” of the source when there is one (limit 26).
std::string statusPhrase(std::string_view phrase, const std::optional<std::string>& source);

}  // namespace nurlo
