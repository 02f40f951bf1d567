#include "ui/widgets/on_screen_watch.h"

#include <QEvent>
#include <QWidget>

#include "ui/widgets/covered_windows.h"

namespace nurlo::ui {

OnScreenWatch::OnScreenWatch(QWidget& widget, std::function<void()> changed)
    : widget_(widget), changed_(std::move(changed)) {
  widget_.installEventFilter(this);
  watchWindow();
}

OnScreenWatch::~OnScreenWatch() {
  widget_.removeEventFilter(this);
  if (window_ && window_ != &widget_) window_->removeEventFilter(this);
}

bool OnScreenWatch::isOnScreen(const QWidget& widget) {
  return widget.isVisible() && !widget.window()->isMinimized() && !CoveredWindows::isCovered(widget.window());
}

// The widget may move to another window (a tab taken into a new host), so
// the window is looked up again whenever the widget shows.
void OnScreenWatch::watchWindow() {
  QWidget* window = widget_.window();
  if (window == window_) return;
  if (window_ && window_ != &widget_) window_->removeEventFilter(this);
  window_ = window;
  if (window != &widget_) window->installEventFilter(this);
  if (window->isVisible()) CoveredWindows::watch(window);
}

bool OnScreenWatch::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (watched == &widget_ && (type == QEvent::Show || type == QEvent::Hide || type == QEvent::ParentChange)) {
    watchWindow();
    changed_();
  } else if (watched == window_ && (type == QEvent::WindowStateChange || type == CoveredWindows::changedEvent())) {
    changed_();
  } else if (watched == window_ && type == QEvent::Show) {
    CoveredWindows::watch(window_);
  }
  return false;
}

}  // namespace nurlo::ui
