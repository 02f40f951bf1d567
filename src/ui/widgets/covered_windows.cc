/*
 * Tracks which windows the X display last reported as wholly covered, in one application-wide
 * native event filter created on first use. Asking to watch a window starts its reports; a report
 * that changes the stored set posts an event to the matching top-level widget, which can then
 * query the new state.
 */
#include "ui/widgets/covered_windows.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#include "platform/x_window_visibility.h"

namespace nurlo::ui {

namespace {

xcb_connection_t* xConnection() {
  // Null before the application object exists or where Qt runs on another platform than X11;
  // callers then do nothing or answer "not covered".
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

}  // namespace

CoveredWindows& CoveredWindows::shared() {
  static CoveredWindows* filter = [] {
    auto* made = new CoveredWindows;  // lives as long as the application
    qApp->installNativeEventFilter(made);
    return made;
  }();
  return *filter;
}

void CoveredWindows::watch(QWidget* window) {
  auto* connection = xConnection();
  // internalWinId() does not create a native window as winId() would, so a window not yet realised
  // is skipped.
  if (!connection || !window->isWindow() || !window->internalWinId()) return;
  shared();
  XWindowVisibility::watch(connection, static_cast<uint32_t>(window->internalWinId()));
}

bool CoveredWindows::isCovered(const QWidget* window) {
  if (!window->internalWinId() || !xConnection()) return false;
  return shared().covered_.contains(static_cast<uint32_t>(window->internalWinId()));
}

QEvent::Type CoveredWindows::changedEvent() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

bool CoveredWindows::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t") return false;
  auto change = XWindowVisibility::change(message);
  if (!change) return false;
  // A repeated report changes nothing: a second "covered" for the same id makes insert return
  // false, and no event is posted.
  const bool changed =
      change->whollyCovered ? covered_.insert(change->window).second : covered_.erase(change->window) > 0;
  if (!changed) return false;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->internalWinId() == change->window) QCoreApplication::postEvent(window, new QEvent(changedEvent()));
  }
  // Returning false leaves the event for Qt to process as well.
  return false;
}

}  // namespace nurlo::ui
