#include "ui/widgets/window_to_front.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QSet>
#include <QTimer>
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

// The windows a person works in, as against menus, tool tips and the like.
// A window-modal message box is a sheet.
bool standing(const QWidget* window) {
  const Qt::WindowType type = window->windowType();
  return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet;
}

QPointer<QWidget>& keptOnTop() {
  static QPointer<QWidget> kept;
  return kept;
}

bool shownOverOthers(QWidget* kept) { return kept && kept->isVisible() && kept->windowHandle(); }

// Raises the window kept on top over another the application has just shown,
// once that one is on the screen: mapped later, it would lie over the kept
// one, and where no window manager runs nothing would lift the kept one
// again. A window that asks for the keyboard as it maps is given it then,
// so the kept one takes it after.
class KeptOnTopWatch : public QObject {
 public:
  KeptOnTopWatch() { qApp->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(watched);
      QWidget* kept = keptOnTop();
      if (widget->isWindow() && widget != kept && standing(widget) && shownOverOthers(kept)) {
        afterExposed(widget);
      }
    } else if (event->type() == QEvent::Expose && !watched->isWidgetType()) {
      auto* window = static_cast<QWindow*>(watched);
      if (window->isExposed() && waiting_.contains(window)) {
        waiting_.remove(window);
        window->removeEventFilter(this);
        bringBack();
      }
    }
    return false;
  }

 private:
  void afterExposed(QWidget* widget) {
    QWindow* handle = widget->windowHandle();
    if (!handle || handle->isExposed()) {
      // Already on the screen (shown again, say): after this show is done.
      QTimer::singleShot(0, this, [this] { bringBack(); });
      return;
    }
    if (waiting_.contains(handle)) return;
    waiting_.insert(handle);
    handle->installEventFilter(this);
    connect(handle, &QObject::destroyed, this, [this, handle] { waiting_.remove(handle); });
  }
  // The keyboard stays with another program that has it: the window shown
  // came up without it too (a question's, while the person works there).
  static void bringBack() {
    QWidget* kept = keptOnTop();
    if (!shownOverOthers(kept)) return;
    if (keyboardWithAnotherProgram()) {
      raise(kept);
    } else {
      raiseWithKeyboard(kept);
    }
  }
  QSet<QWindow*> waiting_;
};

}  // namespace

void raise(QWidget* window) {
  // Qt's offscreen platform, which stands in for a missing display, answers
  // a raise with a warning line of its own.
  if (!AppDisplay::windowsShown()) return;
  window->raise();
  if (QWidget* kept = keptOnTop(); kept != window && shownOverOthers(kept)) kept->raise();
}

void keepOnTop(QWidget* window) {
  static KeptOnTopWatch* watch = new KeptOnTopWatch;
  (void)watch;
  keptOnTop() = window;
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

bool keyboardWithAnotherProgram() {
  auto* connection = xConnection();
  if (!connection) return false;
  return XWindowFocus::holder(connection) == XWindowFocus::Holder::anotherClient;
}

void askAttention(QWidget* window) {
  if (!AppDisplay::windowsShown() || !window->windowHandle()) return;
  QApplication::alert(window);
  if (auto* connection = xConnection()) XWindowManager::setUrgent(connection, static_cast<uint32_t>(window->winId()), true);
}

void attentionGiven(QWidget* window) {
  if (!window->windowHandle()) return;
  if (auto* connection = xConnection()) XWindowManager::setUrgent(connection, static_cast<uint32_t>(window->winId()), false);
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
    if (window->isVisible() && window->windowHandle() && standing(window)) shown.push_back(window);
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
