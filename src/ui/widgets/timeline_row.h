// One call on the Activity timeline: a dot on the burst's rail, the kind's
// symbol, the summary on at most two lines and the result word, green when
// the call went through and red when it was blocked or failed.
#pragma once

#include <QWidget>

#include "kit/activity_entry.h"
#include "ui/design/deck_theme.h"

class QVBoxLayout;

namespace nurlo::ui {

class LineClampLabel;
class SymbolLabel;
class TimelineRail;
class TintLabel;

class TimelineRow : public QWidget {
 public:
  explicit TimelineRow(const DeckTheme& theme, QWidget* parent = nullptr);

  // `last`: the burst's last row has no line under its dot and no space
  // below.
  void present(const kit::ActivityEntry& entry, bool last);

 private:
  DeckTheme theme_;
  TimelineRail* rail_ = nullptr;
  SymbolLabel* symbol_ = nullptr;
  LineClampLabel* summary_ = nullptr;
  TintLabel* result_ = nullptr;
  QVBoxLayout* body_ = nullptr;
};

}  // namespace nurlo::ui
