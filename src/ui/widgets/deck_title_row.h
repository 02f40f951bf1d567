// The top row of the main window: the product name, a chip with the number
// of connected clients, and the window's Chat, Help and Settings buttons.
#pragma once

#include <functional>

#include "ui/components/deck_title_row_model.h"
#include "ui/widgets/deck_surface_frame.h"

namespace nurlo::ui {

class DeckChip;

class DeckTitleRow : public DeckSurfaceFrame {
 public:
  DeckTitleRow(const DeckTheme& theme, int connectedCount, std::function<void()> onSettings,
               std::function<void()> onHelp, bool chatAvailable = false, std::function<void()> onChat = {},
               QWidget* parent = nullptr);

  const DeckTitleRowModel& model() const { return model_; }
  // A new count in the chip, the rest of the row kept as it is.
  void setConnectedCount(int connectedCount);

 private:
  DeckTitleRowModel model_;
  DeckChip* chip_ = nullptr;
};

}  // namespace nurlo::ui
