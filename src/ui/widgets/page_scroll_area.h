// The main window's page: the scroll area a tab's screen stands in. A page
// longer than the window is read from the keyboard alone: while it has
// something to scroll it is a stop of Tab's, named after its screen, and
// the arrows, Page Up and Down, Space, Home and End scroll it; a control
// inside that takes the focus, by Tab or by any other way, is brought into
// view.
#pragma once

#include <QScrollArea>

namespace nurlo::ui {

class PageScrollArea : public QScrollArea {
 public:
  explicit PageScrollArea(QWidget* parent = nullptr);
  ~PageScrollArea() override;

  // A scroll area a page may hold (a long list beside its detail) brings
  // its own focused controls into view the same way.
  static void showFocusIn(QScrollArea& area, QWidget& focused);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void rangeChanged(int maximum);

  // The application's focus changes, heard until this page starts to go:
  // its controls give the focus up as they go, after this object has.
  QMetaObject::Connection focusWatch_;
};

}  // namespace nurlo::ui
