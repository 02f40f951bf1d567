// Finding a destroyed element again from the selector recorded when its id
// was handed out: the running applications that match the selector are
// searched, and the answer is the id of a live element.
#pragma once

#include <cstdint>
#include <optional>

#include "accessibility/element_selector.h"
#include "platform/ax_element.h"

namespace nurlo::ElementRecovery {

// The id of a live element the selector describes, or none. With
// `allowFrontWindow`, a selector that matches nothing falls back to the
// focused window of its application (or an element of the selector's role
// in it). Element actions pass false; replaying a workflow step passes true.
std::optional<int64_t> recover(ElementSelector selector, bool allowFrontWindow);

// The two stages of recover, in the order it tries them.
std::optional<int64_t> recoverMatching(const ElementSelector& selector);
std::optional<int64_t> recoverFrontWindow(const ElementSelector& selector);

// Depth first from `element` (at most 25 levels, 80 children each): the
// first element whose role equals the selector's exactly, whose label
// contains its title ignoring case, and whose identifier equals its own.
// A selector with none of the three matches nothing.
std::optional<AXElement> search(const AXElement& element, const ElementSelector& selector, int depth = 0);

}  // namespace nurlo::ElementRecovery
