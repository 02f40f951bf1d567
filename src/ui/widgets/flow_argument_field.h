// One argument of an expanded step card: its label and a field whose draft
// lives in the Flows screen's presenter, so it survives a redraw; Return or
// leaving the field stores the draft as typed. A value hidden at recording time starts as an
// empty field that says so; what is typed shows as typed, with a warning
// that the new value is stored in plain text until the first one is stored.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>

#include "kit/workflow_argument_snapshot.h"
#include "ui/design/deck_theme.h"

class QLineEdit;

namespace nurlo::ui {

class FlowsScreenModel;
class TintLabel;

class FlowArgumentField : public QWidget {
 public:
  // `onChange` runs after Return or leaving, once the presenter's state changed.
  FlowArgumentField(FlowsScreenModel& model, const DeckTheme& theme, std::function<void()> onChange,
                    QWidget* parent = nullptr);

  void present(int64_t step, const kit::WorkflowArgumentSnapshot& argument);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  FlowsScreenModel& model_;
  std::function<void()> onChange_;
  int64_t step_ = 0;
  kit::WorkflowArgumentSnapshot argument_;
  TintLabel* label_ = nullptr;
  QLineEdit* edit_ = nullptr;
  TintLabel* warning_ = nullptr;
  bool returned_ = false;  // the editing ends by Return, not by leaving
};

}  // namespace nurlo::ui
