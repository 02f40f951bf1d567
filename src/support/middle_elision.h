// A text of any length named in a bounded space (a grant's scope under the
// answers): its start and its end, "…" between them where the middle goes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nurlo::MiddleElision {

// The text whole when it holds at most `head` + `tail` + 1 characters
// (grapheme clusters); otherwise its first `head`, "…" and its last `tail`.
// A mark the marker makes ("⟨U+202E⟩", "⟨1,500 tabs⟩") the cut falls inside
// is kept whole.
std::string elided(std::string_view text, std::size_t head, std::size_t tail);

}  // namespace nurlo::MiddleElision
