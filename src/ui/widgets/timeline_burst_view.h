// One burst of the Activity timeline: its time, client and count, "Create
// flow" when the burst can become one (and, once it made one, a note saying
// so in the button's place), and a row per entry on a rail of dots.
// present() redraws it from a new value of the same burst, keeping the rows
// of entries still in it.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include <string>
#include "ui/design/deck_theme.h"
#include "ui/screens/timeline_burst.h"
#include "ui/widgets/keyed_children.h"

class QPushButton;

namespace nurlo::ui {

class TintLabel;
class TimelineRow;

class TimelineBurstView : public QWidget {
 public:
  // `onCreateFlow` runs with the burst as last drawn and says whether a
  // flow was made.
  TimelineBurstView(const DeckTheme& theme, std::function<bool(const TimelineBurst&)> onCreateFlow,
                    QWidget* parent = nullptr);
  ~TimelineBurstView() override;

  // `offersFlow`: whether its "Create flow" shows.
  void present(const TimelineBurst& burst, bool offersFlow);

 private:
  DeckTheme theme_;
  std::function<bool(const TimelineBurst&)> onCreateFlow_;
  TimelineBurst burst_;
  bool made_ = false;
  TintLabel* time_ = nullptr;
  TintLabel* client_ = nullptr;
  TintLabel* count_ = nullptr;
  QPushButton* createFlow_ = nullptr;
  TintLabel* madeNote_ = nullptr;
  std::unique_ptr<KeyedChildren<std::string, TimelineRow>> rows_;
};

}  // namespace nurlo::ui
