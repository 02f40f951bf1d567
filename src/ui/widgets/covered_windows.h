// Which of the application's windows another window wholly covers, as the
// display reports it: Qt counts a covered window as shown, and what animates
// in it would go on drawing for nobody.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QEvent>
#include <cstdint>
#include <unordered_set>

class QWidget;

namespace nurlo::ui {

class CoveredWindows : public QAbstractNativeEventFilter {
 public:
  // Asks for the reports of a shown top-level window; nothing comes where
  // the display makes none.
  static void watch(QWidget* window);
  // Whether the window was last reported wholly covered.
  static bool isCovered(const QWidget* window);
  // The event a window is sent when it becomes covered or seen again.
  static QEvent::Type changedEvent();

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  static CoveredWindows& shared();

  std::unordered_set<uint32_t> covered_;
};

}  // namespace nurlo::ui
