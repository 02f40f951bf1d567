// The two halves of percent-encoding in addresses: a local path written as a
// file address, and an address's escapes read back as bytes.
#pragma once

#include <string>
#include <string_view>

namespace nurlo::URLText {

// "file://" and the path, every byte other than letters, digits and "/-._~"
// escaped as %XX.
std::string fileURL(std::string_view path);

// "%2F" and its kind back to bytes; a malformed escape stays as written.
std::string percentDecoded(std::string_view text);

}  // namespace nurlo::URLText
