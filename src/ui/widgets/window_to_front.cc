#include "ui/widgets/window_to_front.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "platform/x_window_focus.h"
#include "platform/x_window_manager.h"
#include "platform/x_window_stacking.h"
#include "runtime/app_display.h"

namespace nurlo::ui {

namespace {

xcb_connection_t* xConnection() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

void takeFocus(QWindow* window) {
  if (auto* connection = xConnection()) XWindowFocus::give(connection, static_cast<uint32_t>(window->winId()));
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

void raise(QWidget* window) {
  // Qt's offscreen platform, which stands in for a missing display, answers
  // a raise with a warning line of its own.
  if (AppDisplay::windowsShown()) window->raise();
}

void raiseWithKeyboard(QWidget* window) {
  raise(window);
  giveKeyboard(window);
}

void giveKeyboard(QWidget* window) {
  window->activateWindow();
  QWindow* handle = window->windowHandle();
  if (!handle) return;
  if (handle->isExposed()) {
    takeFocus(handle);
  } else if (!handle->findChild<FocusWhenExposed*>(QString(), Qt::FindDirectChildrenOnly)) {
    new FocusWhenExposed(handle);
  }
}

void giveKeyboardBack() {
  const auto shown = shownWindowsTopDown();
  if (shown.empty()) return;
  QWidget* under = shown.front();
  giveKeyboard(under);
  if (QWidget* control = under->focusWidget()) control->setFocus(Qt::OtherFocusReason);
}

bool uncovered(QWidget* window) {
  auto* connection = xConnection();
  if (!connection || !window->windowHandle()) return true;
  return !XWindowStacking::covered(connection, static_cast<uint32_t>(window->winId()));
}

std::vector<QWidget*> shownWindowsTopDown() {
  std::vector<QWidget*> shown;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    const Qt::WindowType type = window->windowType();
    if (window->isVisible() && window->windowHandle() && (type == Qt::Window || type == Qt::Dialog)) {
      shown.push_back(window);
    }
  }
  auto* connection = xConnection();
  if (!connection) return shown;
  std::vector<uint32_t> ids;
  for (QWidget* window : shown) ids.push_back(static_cast<uint32_t>(window->winId()));
  const std::vector<uint32_t> order = XWindowStacking::topDown(connection, ids);
  std::ranges::stable_sort(shown, {}, [&order](QWidget* window) {
    auto at = std::ranges::find(order, static_cast<uint32_t>(window->winId()));
    return at - order.begin();
  });
  return shown;
}

std::vector<QWidget*> shownAbove(QWidget* window) {
  if (!xConnection()) return {};
  std::vector<QWidget*> above;
  for (QWidget* shown : shownWindowsTopDown()) {
    if (shown == window) return above;
    above.insert(above.begin(), shown);
  }
  return {};
}

void restoreMinimized(QWidget* window) {
  if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
}

bool windowManaged() { return XWindowManager::running(xConnection()); }

void keepAbove(QWidget* window, QWidget* owner) {
  auto* connection = xConnection();
  if (!connection || !window->windowHandle() || !owner->windowHandle()) return;
  XWindowManager::setOwner(connection, static_cast<uint32_t>(window->winId()), static_cast<uint32_t>(owner->winId()));
}

}  // namespace nurlo::ui
