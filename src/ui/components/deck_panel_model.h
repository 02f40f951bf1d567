// The rule of a deck panel's header.
#pragma once

#include <string_view>

namespace nurlo::ui::DeckPanelModel {

// The header button needs both a title and an action.
inline bool showsHeaderButton(std::string_view actionTitle, bool hasAction) {
  return hasAction && !actionTitle.empty();
}

}  // namespace nurlo::ui::DeckPanelModel
