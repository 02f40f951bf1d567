// One step of the selected flow: its number, what it does in plain words
// and its most telling argument, the up, down and delete buttons, and, when
// expanded, a field per argument a person may edit. Expanded state and
// drafts live in the Flows screen's presenter by step number and key, so a
// redraw after a publication keeps them with the position.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kit/workflow_step_snapshot.h"
#include "ui/design/deck_theme.h"
#include "ui/widgets/keyed_children.h"

class QAbstractButton;
class QPushButton;
class QVBoxLayout;

namespace nurlo::ui {

class FlowArgumentField;
class FlowsScreenModel;
class LineClampLabel;
class SymbolLabel;
class TintLabel;

class FlowStepCard : public QWidget {
 public:
  // `onChange` runs after a control changed the presenter's state.
  FlowStepCard(FlowsScreenModel& model, const DeckTheme& theme, std::function<void()> onChange,
               QWidget* parent = nullptr);
  ~FlowStepCard() override;

  void present(int64_t stepCount, const kit::WorkflowStepSnapshot& step);

  static constexpr double kEnabledOpacity = 1;
  static constexpr double kDisabledOpacity = 0.22;
  // The most lines a step's summary takes before it is cut with "…".
  static constexpr int kSummaryLines = 3;

 private:
  FlowsScreenModel& model_;
  DeckTheme theme_;
  std::function<void()> onChange_;
  kit::WorkflowStepSnapshot step_;
  QAbstractButton* recipe_ = nullptr;
  TintLabel* number_ = nullptr;
  TintLabel* plainLanguage_ = nullptr;
  LineClampLabel* summary_ = nullptr;
  SymbolLabel* chevron_ = nullptr;
  QPushButton* up_ = nullptr;
  QPushButton* down_ = nullptr;
  QPushButton* trash_ = nullptr;
  QWidget* fieldsHost_ = nullptr;
  std::unique_ptr<KeyedChildren<std::string, FlowArgumentField>> fields_;
};

}  // namespace nurlo::ui
