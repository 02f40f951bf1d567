// What a screen reader reads of a scroll area: its view, then the scroll
// bars and the corner that show, as Qt reads it. Qt's own reading takes
// whatever child index a reader asks for, and one asked for past the end
// (the reader counted the children before a scroll bar went, as a page
// shrinks) reads past its list and ends the application.
#pragma once

#include <QAccessibleWidget>
#include <QList>

class QAbstractScrollArea;

namespace nurlo::ui {

class ScrollAreaAccessible : public QAccessibleWidget {
 public:
  explicit ScrollAreaAccessible(QAbstractScrollArea* area);

  // Every scroll area made from now on, and every one not yet read, is read
  // this way; once per application.
  static void install();

  bool isValid() const override;
  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;

 private:
  QAbstractScrollArea* area() const;
  QList<QWidget*> parts() const;
};

}  // namespace nurlo::ui
