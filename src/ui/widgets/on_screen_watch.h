// Tells a widget when it may have come onto the screen or gone off it: it
// was shown or hidden (also with an ancestor, or a tab switched away), or
// its window was minimised or restored, or wholly covered by another window
// and seen again. A minimised or covered window keeps its widgets "visible",
// yet nothing of it shows, so what animates stops there too.
// The widget owns its watch and must outlive it.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace nurlo::ui {

class OnScreenWatch : public QObject {
 public:
  OnScreenWatch(QWidget& widget, std::function<void()> changed);
  ~OnScreenWatch() override;

  static bool isOnScreen(const QWidget& widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watchWindow();

  QWidget& widget_;
  QPointer<QWidget> window_;
  std::function<void()> changed_;
};

}  // namespace nurlo::ui
