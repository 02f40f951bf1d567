// A window with the deck's backdrop holding one tab's widget, laid out as
// the main window would, for widget tests and their screenshots.
#pragma once

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "support/main_queue.h"
#include "ui/design/deck_theme.h"
#include "ui/widgets/appearance.h"
#include "ui/widgets/deck_backdrop.h"

namespace nurlo::testing {

struct TabStage {
  TabStage(ui::ColorScheme scheme, int width, int height) {
    window.setPalette(ui::paletteFor(scheme));
    backdrop = new ui::DeckBackdrop(&window);
    column = new QVBoxLayout(&window);
    column->setContentsMargins(24, 24, 24, 24);
    window.resize(width, height);
    backdrop->resize(window.size());
    backdrop->lower();
  }

  // Takes ownership of the tab and shows the window.
  template <typename Tab>
  Tab& hold(Tab* tab) {
    column->addWidget(tab);
    window.show();
    return *tab;
  }

  QWidget window;
  ui::DeckBackdrop* backdrop = nullptr;
  QVBoxLayout* column = nullptr;
};

// Delivers the service's announcements and lets Qt finish what they
// started (deferred deletions, layouts).
inline void settle() {
  MainQueue::drain();
  QTest::qWait(0);
}

inline const char* schemeSuffix(ui::ColorScheme scheme) { return scheme == ui::ColorScheme::dark ? "dark" : "light"; }

}  // namespace nurlo::testing
