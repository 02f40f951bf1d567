/*
 * Keeps each tab's id, title and symbol in one constant table. Lookups by tab index straight into
 * it, while deckTabFrom searches it by id, so a tab's id turns back into the same tab.
 */
#include "ui/components/deck_tab.h"

#include <array>

namespace nurlo::ui {

namespace {

struct Row {
  DeckTab tab;
  std::string_view id;
  std::string_view title;
  std::string_view symbol;
};

// rowOf uses the enum's value as the index, so the rows must follow the enum's order: access is 3
// and has to be the fourth row.
constexpr std::array kRows{
    Row{DeckTab::live, "live", "Live", "bolt.horizontal.circle"},
    Row{DeckTab::activity, "activity", "Activity", "waveform.path.ecg"},
    Row{DeckTab::flows, "flows", "Flows", "arrow.triangle.branch"},
    Row{DeckTab::access, "access", "Access", "checkmark.shield"},
    Row{DeckTab::tools, "tools", "Tools", "slider.horizontal.3"},
    Row{DeckTab::connections, "connections", "Clients", "personalhotspot"},
};

// Not derived from kRows, so a new tab has to be added here as well.
constexpr std::array kAll{DeckTab::live, DeckTab::activity, DeckTab::flows,
                          DeckTab::access, DeckTab::tools,    DeckTab::connections};

const Row& rowOf(DeckTab tab) { return kRows[static_cast<size_t>(tab)]; }

}  // namespace

std::string_view id(DeckTab tab) { return rowOf(tab).id; }
std::string_view title(DeckTab tab) { return rowOf(tab).title; }
std::string_view symbol(DeckTab tab) { return rowOf(tab).symbol; }

std::optional<DeckTab> deckTabFrom(std::string_view rawValue) {
  for (const auto& row : kRows) {
    if (row.id == rawValue) return row.tab;
  }
  return std::nullopt;
}

std::span<const DeckTab> allDeckTabs() { return kAll; }

}  // namespace nurlo::ui
