// A titled card on the deck's surface listing status lines, each a symbol
// and a label in its tone, with an optional footnote.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/components/deck_status_line.h"
#include "ui/widgets/deck_surface_frame.h"

namespace nurlo::ui {

class DeckStatusCard : public DeckSurfaceFrame {
 public:
  DeckStatusCard(const DeckTheme& theme, std::string_view title, std::vector<DeckStatusLine> lines,
                 std::optional<std::string> footnote = std::nullopt, QWidget* parent = nullptr);

  const std::vector<DeckStatusLine>& lines() const { return lines_; }

 private:
  std::vector<DeckStatusLine> lines_;
};

}  // namespace nurlo::ui
