// A button that acts only after the pointer has been held on it for 0.6 s,
// so that a click or a key press cannot trigger it. While held, a fill
// sweeps across the capsule; releasing early runs it back.
#pragma once

#include <QAbstractButton>
#include <functional>
#include <string_view>

#include "ui/components/hold_press.h"
#include "ui/design/animation_clock.h"
#include "ui/design/text_style.h"

namespace nurlo::ui {

class HoldToConfirmButton : public QAbstractButton {
 public:
  HoldToConfirmButton(std::string_view title, std::function<void()> action, AnimationClock& clock,
                      QWidget* parent = nullptr, FontSpec font = FontSpec{TextStyle::body, FontWeight::medium});
  ~HoldToConfirmButton() override;

  // Around the title, in points.
  static constexpr int horizontalPadding = 20;
  static constexpr int verticalPadding = 10;
  // The height of a one-line capsule in that font.
  static int capsuleHeight(const QFont& font);

  double progress() const { return hold_.progress(clock_.now()); }
  bool holding() const { return hold_.holding(); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  void scheduleFrame();

  std::function<void()> action_;
  AnimationClock& clock_;
  HoldPress hold_;
  AnimationClock::Handle check_ = 0;
  AnimationClock::Handle frame_ = 0;
};

}  // namespace nurlo::ui
