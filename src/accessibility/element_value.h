// The body of set_value: the accessibility value write, read back to confirm
// it; typing into the owning process when the element takes no write (text
// entry only, and only once keyboard focus is in it); and the submit step
// that set_value and navigation share.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>

#include "accessibility/action_outcome.h"
#include "platform/ax_element.h"

namespace nurlo {

// How a set value is submitted: an accepted AXConfirm is enough, or (address
// bars, which accept AXConfirm without acting on it) is backed up by Return.
enum class SubmitStrategy { standard, addressBar };

// A fragment beginning "; " that the caller appends to its own sentence.
std::string submitElement(const AXElement& element, SubmitStrategy strategy, std::stop_token stop = {});

ActionOutcome setElementValue(int64_t id, const std::string& value, bool submit, std::stop_token stop = {});

// Text fields, text areas, combo boxes and search fields (by role or
// subrole): the only elements select-all and delete may be typed into.
bool isTextEntry(const AXElement& element);

}  // namespace nurlo
