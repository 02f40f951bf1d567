#include "ui/widgets/window_to_front.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "platform/x_window_focus.h"

namespace nurlo::ui {

namespace {

void takeFocus(QWindow* window) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return;
  XWindowFocus::give(x11->connection(), static_cast<uint32_t>(window->winId()));
}

// Takes the focus for a window once it is on screen: the display refuses the
// focus to a window that is not mapped yet.
class FocusWhenExposed : public QObject {
 public:
  explicit FocusWhenExposed(QWindow* window) : QObject(window) { window->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* window = static_cast<QWindow*>(watched);
    if (event->type() == QEvent::Expose && window->isExposed()) {
      window->removeEventFilter(this);
      takeFocus(window);
      deleteLater();
    }
    return false;
  }
};

}  // namespace

void raiseWithKeyboard(QWidget* window) {
  window->raise();
  window->activateWindow();
  QWindow* handle = window->windowHandle();
  if (!handle) return;
  if (handle->isExposed()) {
    takeFocus(handle);
  } else if (!handle->findChild<FocusWhenExposed*>(QString(), Qt::FindDirectChildrenOnly)) {
    new FocusWhenExposed(handle);
  }
}

}  // namespace nurlo::ui
