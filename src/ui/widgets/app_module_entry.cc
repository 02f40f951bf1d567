// The module's entry: the application's Qt event loop, started by the
// executable once it has decided to be the application.
#include <QTimer>

#include "runtime/main_queue.h"
#include "ui/design/text_style.h"
#include "ui/widgets/qorvel_application.h"
#include "ui/widgets/qt_design.h"

extern "C" __attribute__((visibility("default"))) int nurloRunApplication(int argc, char** argv) {
  static int arguments = argc;  // Qt keeps a reference to it
  nurlo::ui::QORVELApplication application(arguments, argv);
  QApplication::setStyle("Fusion");
  QApplication::setFont(nurlo::ui::toQFont(nurlo::ui::FontSpec{nurlo::ui::TextStyle::body}));
  // What other threads hand to the main thread now runs in Qt's event loop.
  nurlo::MainQueue::adoptEventLoop(
      [&application](std::function<void()> work) {
        QMetaObject::invokeMethod(&application, std::move(work), Qt::QueuedConnection);
      },
      [&application](int status) {
        QMetaObject::invokeMethod(&application, [status] { QCoreApplication::exit(status); }, Qt::QueuedConnection);
      });
  // The launch runs from the loop, once it turns.
  QTimer::singleShot(0, &application, [&application] { application.finishLaunching(); });
  return QApplication::exec();
}
