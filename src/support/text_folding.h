// Text compared the way people read it: ignoring letter case and accents,
// so "resume" finds "Résumé" and "SAVE" finds "Save".
#pragma once

#include <string>
#include <string_view>

namespace nurlo::TextFolding {

// The text with case folded and diacritical marks removed; two texts that
// differ only in those fold to the same text.
std::string folded(std::string_view text);

// The text with case folded alone (accents kept): two texts equal ignoring
// case fold to the same text.
std::string foldedCase(std::string_view text);

// Equal when compared caselessly (accents still count).
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace nurlo::TextFolding
