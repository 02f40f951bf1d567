// The module's entry: the application's Qt event loop, started by the
// executable once it has decided to be the application.
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include "app/user_defaults.h"
#include "runtime/app_display.h"
#include "runtime/app_stop_chord.h"
#include "support/main_queue.h"
#include "ui/widgets/appearance.h"
#include "ui/widgets/held_messages.h"
#include "ui/widgets/qorvel_application.h"
#include "ui/widgets/scroll_area_accessible.h"

namespace {

// Runs the main queue's oldest work for each event posted to it. The event
// carries nothing: Qt makes it, queues it and deletes it, and the work
// waits in the main queue.
class MainQueueRunner : public QObject {
 protected:
  void customEvent(QEvent*) override { nurlo::MainQueue::runOldest(); }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int nurloRunApplication(int argc, char** argv) {
  static int arguments = argc;  // Qt keeps a reference to it
  auto* held = new nurlo::ui::HeldMessages;
  nurlo::ui::QORVELApplication application(arguments, argv);
  // A display that could not be used is said in one line of ours; what Qt
  // said while trying it goes.
  const bool shown = nurlo::AppDisplay::settle(QGuiApplication::platformName().toStdString());
  if (!shown) held->drop();
  delete held;
  if (shown) nurlo::AppStopChord::install();
  nurlo::ui::ScrollAreaAccessible::install();
  // The desktop's palette says light or dark; from then on every window
  // draws with the deck's own colours for it.
  QApplication::setStyle("Fusion");
  nurlo::ui::applyAppearance(nurlo::ui::schemeOf(QApplication::palette()));
  // What other threads hand to the main thread now runs in Qt's event loop.
  static MainQueueRunner runner;  // outlives the loop: other threads may post while the process ends
  nurlo::MainQueue::adoptEventLoop(
      [] { QCoreApplication::postEvent(&runner, new QEvent(QEvent::User)); },
      [](int status) { nurlo::MainQueue::post([status] { QCoreApplication::exit(status); }); });
  // The launch runs from the loop, once it turns.
  QTimer::singleShot(0, &application, [&application] { application.finishLaunching(); });
  const int status = QApplication::exec();
  // A setting saved while another process held its folder locked gets a
  // last chance; one that still can't be saved is said.
  nurlo::UserDefaults::settle(std::chrono::seconds(2));
  return status;
}
