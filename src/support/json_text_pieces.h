// JSON strings written in pieces, for writers that stream a file instead of
// making its text.
#pragma once

#include <functional>
#include <string_view>

namespace nurlo::JsonText {

// Hands `put` the text as appendCompactString writes it, a long text in
// pieces of at most about 64 KiB, so that a writer streaming a file never
// holds a second copy of one whole.
void writeCompactString(std::string_view text, const std::function<void(std::string_view)>& put);

}  // namespace nurlo::JsonText
