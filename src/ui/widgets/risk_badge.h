// The small coloured tag that states how risky an action is.
#pragma once

#include <QWidget>

#include "kit/risk_level.h"
#include "ui/components/risk_badge_model.h"

namespace nurlo::ui {

class RiskBadge : public QWidget {
 public:
  explicit RiskBadge(kit::RiskLevel level, QWidget* parent = nullptr);

  QString text() const;
  // The level's tint: the badge's wash, at opacity 0.13.
  QColor tintColor() const;
  // The word's colour: the tint, or its nearest shade that reads at 4.5:1 on
  // the wash over the window colour the badge stands on.
  QColor textColor() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont badgeFont() const;

  RiskBadgeModel model_;
};

}  // namespace nurlo::ui
