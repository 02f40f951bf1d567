// The main window's tab bar: a status summary at the leading side, one
// button per tab in the middle, the version and an overflow button at the
// trailing side. The owner keeps the selection; the bar shows it, and its
// buttons change it with the selection pill gliding on a spring.
#pragma once

#include <functional>
#include <map>
#include <string_view>

#include "ui/components/deck_tab.h"
#include "ui/components/deck_tab_bar_model.h"
#include "ui/design/animation_clock.h"
#include "ui/widgets/deck_surface_frame.h"

class QAbstractButton;
class QAccessibleInterface;
class QHBoxLayout;

namespace nurlo::ui {

class LineClampLabel;

class DeckTabBar : public QWidget {
 public:
  struct Selection {
    std::function<DeckTab()> get;
    std::function<void(DeckTab)> set;
  };

  // `announced`: the status words are news a screen reader is told as the
  // bar shows them (the stop just tripped), not a standing state.
  DeckTabBar(const DeckTheme& theme, Selection selection, std::string_view leadingText,
             AgentStatusTone leadingTone, std::string_view versionText, std::function<void()> onOverflow,
             AnimationClock& clock, bool announced = false, QWidget* parent = nullptr);
  ~DeckTabBar() override;

  // Shows a selection the owner changed itself, without the spring.
  void selectionChanged();
  // New status words and tone, in place: the tabs and the rest of the bar
  // stay the objects a screen reader knows.
  void setStatus(std::string_view text, AgentStatusTone tone, bool announced);

  QAbstractButton* tabButton(DeckTab tab) const;
  // The pill's frame within the tab group at the clock's time.
  PillFrame pillFrame() const;
  // A tab button's text colour, opacity applied.
  QColor tabTextColor(DeckTab tab) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  class TabGroup;
  class TabButton;
  static QAccessibleInterface* pageTabAccessible(const QString& key, QObject* object);

  void press(DeckTab tab);
  void restyleTabs();
  PillFrame frameOf(DeckTab tab) const;
  void scheduleFrame();

  DeckTheme theme_;
  Selection selection_;
  AnimationClock& clock_;
  QHBoxLayout* statusRow_ = nullptr;
  QWidget* statusDot_ = nullptr;
  LineClampLabel* statusText_ = nullptr;
  bool announced_ = false;
  TabGroup* group_ = nullptr;
  std::map<DeckTab, TabButton*> buttons_;
  PillMotion pill_;
  AnimationClock::Handle frame_ = 0;
};

}  // namespace nurlo::ui
