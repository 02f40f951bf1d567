// Whether an accessibility element is a password box: policy asks before
// acting on one, and readers of the tree never read its value.
#pragma once

#include "platform/ax_element.h"

namespace nurlo {

// Role "AXSecureTextField", or subrole "AXSecureTextField" or
// "AXSecureTextArea" (a role of "AXSecureTextArea" alone does not count).
bool isSecureField(const AXElement& element);

}  // namespace nurlo
