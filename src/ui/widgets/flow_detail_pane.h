// The right half of the Flows tab: the selected flow's name field (Return
// renames), its step count and last outcome, the first line of its last
// result, Run (or "Running…") and "Delete flow", and its step cards; or the
// hint to pick a flow. Reads and writes the Flows screen's presenter.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "ui/design/deck_theme.h"
#include "ui/widgets/deck_surface_frame.h"
#include "ui/widgets/keyed_children.h"

class QLineEdit;
class QPushButton;

namespace nurlo::ui {

class FlowStepCard;
class FlowsScreenModel;
class LineClampLabel;
class TintLabel;

class FlowDetailPane : public DeckSurfaceFrame {
 public:
  // `onChange` runs after a control changed the presenter's state;
  // `beforeDelete`, as "Delete flow" is pressed, while the flow is still
  // listed.
  FlowDetailPane(FlowsScreenModel& model, const DeckTheme& theme, std::function<void()> onChange,
                 std::function<void()> beforeDelete = {}, QWidget* parent = nullptr);
  ~FlowDetailPane() override;

  void present();
  // A flow just picked opens where it can be seen: its name field, the
  // first of its controls, takes the focus, which brings its title, Run
  // and the first steps into view however far down the list the flow was.
  void takeFocus();

 private:
  FlowsScreenModel& model_;
  DeckTheme theme_;
  std::function<void()> onChange_;
  std::function<void()> beforeDelete_;
  TintLabel* placeholder_ = nullptr;
  QWidget* detail_ = nullptr;
  QLineEdit* name_ = nullptr;
  bool nameReturned_ = false;  // the name's editing ends by Return, not by leaving
  TintLabel* stepCount_ = nullptr;
  TintLabel* separator_ = nullptr;
  TintLabel* outcome_ = nullptr;
  LineClampLabel* resultLine_ = nullptr;
  QPushButton* run_ = nullptr;
  QPushButton* delete_ = nullptr;
  TintLabel* noSteps_ = nullptr;
  QWidget* stepsHost_ = nullptr;
  std::unique_ptr<KeyedChildren<int64_t, FlowStepCard>> cards_;
};

}  // namespace nurlo::ui
