// The one diagnostic channel of every process: "nurlo: " + message on stderr.
#pragma once

#include <string_view>

namespace nurlo {

// Writes the line in a single write so lines from several threads never mix.
void warn(std::string_view message);

}  // namespace nurlo
