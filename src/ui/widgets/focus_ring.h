// The ring around the control that has the keyboard focus, whatever draws
// the control (Fusion's buttons, the deck's own): one widget that follows
// the focus from control to control and window to window, laid just
// outside the focused control over the nearest widget that holds it with
// room for the ring, so a control that would act on Space or Return never
// holds the focus unseen.
#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

namespace nurlo::ui {

class FocusRing : public QWidget {
 public:
  // Starts following the focus of this application; later calls do nothing.
  static void install();
  // The ring now shown, if any.
  static FocusRing* current();

  QWidget* target() const { return target_; }

  // How far outside the control the ring lies, and how thick it is.
  static constexpr int kOffset = 3;
  static constexpr int kWidth = 2;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  FocusRing();
  void follow(QWidget* widget);
  void place();
  QWidget* holder() const;

  QPointer<QWidget> target_;
  // The control and every widget above it up to its window.
  std::vector<QPointer<QWidget>> watched_;
};

}  // namespace nurlo::ui
