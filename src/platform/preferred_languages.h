// The user's preferred languages, most preferred first, as language tags
// ("de-DE", "en"): on Linux from LANGUAGE, else LC_ALL, LC_MESSAGES, LANG.
#pragma once

#include <string>
#include <vector>

namespace nurlo {

std::vector<std::string> preferredLanguages();

}  // namespace nurlo
