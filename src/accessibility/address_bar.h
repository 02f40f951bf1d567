// Whether an element is a browser's address bar, by the words its
// description, title, placeholder or identifier carry.
#pragma once

#include "platform/ax_element.h"

namespace nurlo {

bool isAddressBar(const AXElement& element);

}  // namespace nurlo
