// The exact identifiers of a text as its five patterns find them when a
// regular-expression engine runs each over the whole text, with the list's
// rules (trimmed, 4 to 80 characters, no key material, each once ignoring
// case, at most 48): what the page renderer's list must hold. The engine's
// cost grows with the square of a long run, so it is asked of short texts.
#pragma once

#include <string>
#include <vector>

namespace nurlo::testing {

// Throws std::runtime_error when the engine cannot be loaded or fails.
std::vector<std::string> patternFacts(const std::string& text);

}  // namespace nurlo::testing
