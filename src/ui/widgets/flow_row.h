// One flow in the Flows list: the circle that chooses it for combining and,
// beside it, the button that selects it, with the name on at most two lines
// and the step count, on a chip while selected.
//
// A screen reader reads the list as a list: each row's select button is one
// of its items, selectable and selected while its flow is shown, and holds
// the row's merge control, a check box checked while the flow is chosen.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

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
  QAbstractButton* mergeToggle() const { return toggle_; }

 private:
  DeckTheme theme_;
  std::function<void(const kit::WorkflowSnapshot&)> onToggle_;
  std::function<void(const kit::WorkflowSnapshot&)> onSelect_;
  std::optional<kit::WorkflowSnapshot> flow_;
  QAbstractButton* toggle_ = nullptr;
  QAbstractButton* select_ = nullptr;
  LineClampLabel* name_ = nullptr;
  TintLabel* steps_ = nullptr;
};

// The column that holds the rows.
class FlowList : public QWidget {
 public:
  explicit FlowList(QWidget* parent = nullptr);
  // The rows shown, in the order they stand.
  std::vector<FlowRow*> rows() const;
};

}  // namespace nurlo::ui
