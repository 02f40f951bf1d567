// One flow in the Flows list: the circle that chooses it for combining and,
// beside it, the button that selects it, with the name on at most two lines
// and the step count, on a chip while selected.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "kit/workflow_snapshot.h"
#include "ui/design/deck_theme.h"

class QAbstractButton;
class QPushButton;

namespace nurlo::ui {

class LineClampLabel;
class TintLabel;

class FlowRow : public QWidget {
 public:
  // Both run with the flow as last drawn.
  FlowRow(const DeckTheme& theme, std::function<void(const kit::WorkflowSnapshot&)> onToggle,
          std::function<void(const kit::WorkflowSnapshot&)> onSelect, QWidget* parent = nullptr);

  void present(const kit::WorkflowSnapshot& flow, bool chosen, bool selected);
  // The part that opens the flow, which takes the focus.
  QAbstractButton* selectButton() const { return select_; }

 private:
  DeckTheme theme_;
  std::function<void(const kit::WorkflowSnapshot&)> onToggle_;
  std::function<void(const kit::WorkflowSnapshot&)> onSelect_;
  std::optional<kit::WorkflowSnapshot> flow_;
  QPushButton* toggle_ = nullptr;
  QAbstractButton* select_ = nullptr;
  LineClampLabel* name_ = nullptr;
  TintLabel* steps_ = nullptr;
};

}  // namespace nurlo::ui
