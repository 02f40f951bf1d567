// A button that acts only after the pointer has been held on it for 0.6 s,
// so that a click or a key press cannot trigger it. While held, a fill
// sweeps across the capsule; releasing early runs it back. Looking like a
// link, it draws its title alone until pressed, and the fill sweeps under
// the title.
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
  enum class Look { capsule, link };

  HoldToConfirmButton(std::string_view title, std::function<void()> action, AnimationClock& clock,
                      QWidget* parent = nullptr, FontSpec font = FontSpec{TextStyle::body, FontWeight::medium},
                      Look look = Look::capsule);
  ~HoldToConfirmButton() override;

  // Around the title, in points; a link's is a few points on every side.
  static constexpr int horizontalPadding = 20;
  static constexpr int verticalPadding = 10;
  static constexpr int linkPadding = 4;
  // A check this late found a main thread held up, which may have a
  // release still to take: it looks again this soon, once that is taken.
  static constexpr double kLateSeconds = 0.1;
  static constexpr double kRecheckSeconds = 0.05;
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
  // Decides the hold `delay` seconds on: acts if it is still held.
  void scheduleCheck(uint64_t generation, double delay);
  bool link() const { return look_ == Look::link; }
  // The room around the title on each side.
  double paddingX() const;
  double paddingY() const;
  QTextOption wrapping() const;
  // The title as drawn: a link's scope (a path) in the order it is held.
  QString shownText() const;

  std::function<void()> action_;
  Look look_;
  AnimationClock& clock_;
  HoldPress hold_;
  AnimationClock::Handle check_ = 0;
  AnimationClock::Handle frame_ = 0;
};

}  // namespace nurlo::ui
