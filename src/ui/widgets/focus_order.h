// The order Tab moves the keyboard focus in: the controls under a widget in
// the order its layouts show them (top to bottom, leading to trailing),
// whatever order they were made in. Rows a screen adds as its service
// publishes, a title row made anew, take their places on screen, not the
// end of the chain of creation.
#pragma once

#include <vector>

class QWidget;

namespace nurlo::ui {

// The visible, enabled controls under `root` that take focus by Tab, in
// layout order; children no layout holds (a scroll area's content, an
// overlay) come after those it does. Windows of their own are left out.
std::vector<QWidget*> focusOrder(QWidget* root);

// Moves the focus to the control after (or before) the focused one in
// `root`'s order, round; to the first (last) when none of them has it.
// Scrolls a scroll area to show it. False when `root` has no control.
bool moveFocus(QWidget* root, bool next);

}  // namespace nurlo::ui
