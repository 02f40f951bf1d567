// The main window's tabs, in the order of the tab bar.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace nurlo::ui {

enum class DeckTab { live, activity, flows, access, tools, connections };

std::string_view id(DeckTab tab);  // also the raw value
std::string_view title(DeckTab tab);
std::string_view symbol(DeckTab tab);
// Only the exact lower-case ids make a tab: "connections", not "Clients".
std::optional<DeckTab> deckTabFrom(std::string_view rawValue);
std::span<const DeckTab> allDeckTabs();

}  // namespace nurlo::ui
