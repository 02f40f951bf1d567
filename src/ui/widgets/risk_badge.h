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
  QColor tintColor() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont badgeFont() const;

  RiskBadgeModel model_;
};

}  // namespace nurlo::ui
