// Whether an accessibility element is a password box: policy asks before
// acting on one, and readers of the tree never read its value.
#pragma once

#include <string_view>

#include "platform/ax_element.h"

namespace nurlo {

// Role "AXSecureTextField", or subrole "AXSecureTextField" or
// "AXSecureTextArea" (a role of "AXSecureTextArea" alone does not count).
bool isSecureField(const AXElement& element);
// The same rule for a role and subrole already read.
bool isSecureFieldRole(std::string_view role, std::string_view subrole);

}  // namespace nurlo
