// The Live tab over the preview service: what the acting state shows, the
// controls and cards doing their part, the clock's once-a-second redraw and
// screenshots in light and dark.
#include "ui/widgets/live_tab.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAccessible>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "support/main_queue.h"
#include "testing/fake_chat_service.h"
#include "testing/manual_animation_clock.h"
#include "testing/null_agent_service.h"
#include "ui/mock/mock_agent_service.h"
#include "ui/mock/preview_samples.h"
#include "ui/widgets/appearance.h"
#include "ui/widgets/deck_backdrop.h"
#include "ui/widgets/deck_control_button.h"
#include "ui/widgets/line_clamp_label.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/support/screenshot.h"
#include "ui/widgets/tint_label.h"

namespace nurlo::ui {
namespace {

using enum kit::AgentStatus;

// Searches the whole tree below root by object name. A missing label comes back as "(missing)", so
// a renamed label shows up as a readable mismatch instead of a null dereference.
QString text(const QWidget& root, const char* name) {
  auto* label = root.findChild<QLabel*>(name);
  return label != nullptr ? label->text() : QString("(missing)");
}
// isVisible also needs each ancestor to be shown, so this answers true only once the host is on
// show. A name that isn't in the tree reads as false too, so a negative check alone doesn't prove
// the widget exists.
bool shown(const QWidget& root, const char* name) {
  auto* widget = root.findChild<QWidget*>(name);
  return widget != nullptr && widget->isVisible();
}
// The name must belong to a DeckControlButton in the tree, as the pointer is dereferenced
// unchecked.
DeckControlButton& control(const QWidget& root, const char* name) {
  return *root.findChild<DeckControlButton*>(name);
}
QAbstractButton& card(const QWidget& root, const char* name) { return *root.findChild<QAbstractButton*>(name); }
// The cards share the object name "cardValue", so the search has to start at the card itself;
// started from the tab, it could find another card's value.
QString cardValue(const QWidget& root, const char* name) { return text(card(root, name), "cardValue"); }
QString cardDetail(const QWidget& root, const char* name) {
  return card(root, name).findChild<LineClampLabel*>("cardDetail")->text();
}

// The tab in a window-sized host on the deck's backdrop, its clocks stepped
// by the test: the wall clock starts 252 s into the preview's session, or
// `later` seconds after that.
struct Live {
  // The tab may call now() as soon as it is built, and now() reads later and clock, so both are
  // declared, and so initialised, before tab. The callbacks capture this, which ties them to this
  // very object: a Live must stay where it was made.
  explicit Live(kit::AgentService& service, ColorScheme scheme = ColorScheme::light, double later = 0)
      : later(later),
        tab(new LiveTab(service, DeckTheme(scheme),
                        {.onOpenActivity = [this] { opened.push_back("activity"); },
                         .onOpenClients = [this] { opened.push_back("clients"); },
                         .onOpenTools = [this] { opened.push_back("tools"); },
                         .clock = &clock,
                         .now = [this] { return now(); },
                         .reduceMotion = false})) {
    host.setPalette(paletteFor(scheme));
    auto* margin = new QVBoxLayout(&host);
    margin->setContentsMargins(24, 24, 24, 24);
    // The layout is already installed on host, so adding the tab makes it host's child and host
    // deletes it. As host is declared after clock and opened, it is destroyed before them, and the
    // tab never outlives the clock it points to.
    margin->addWidget(tab);
    host.resize(900, 760);
    // Without this, shown() would be false for each widget and the tab's clock would not tick.
    host.show();
  }
  std::chrono::system_clock::time_point now() const {
    // Taking off 100 makes the manual clock's starting value count as zero. With later at 0 and
    // the clock advanced by 3, the result is 252 + 3 = 255 s into the session, read as 4:15. The
    // cast is needed because a duration in floating-point seconds does not convert implicitly to
    // the system clock's whole ticks.
    return PreviewSamples::liveSession().startedAt + std::chrono::seconds(252) +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(
               std::chrono::duration<double>(later + clock.now() - 100));
  }
  double later;
  testing::ManualAnimationClock clock;
  std::vector<std::string> opened;
  DeckBackdrop host;
  LiveTab* tab;
};

TEST(LiveTabWidget, ActingPreviewShowsTheSessionTheBannerCardsAndRecent) {
  for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
    MockAgentService service(acting);
    Live live(service, scheme);
    const DeckTheme theme(scheme);
    QWidget& tab = *live.tab;

    EXPECT_EQ(live.tab->orb().accessibleName(), "Acting");
    EXPECT_EQ(text(tab, "headline"), "👆 Pressing “Send”");
    EXPECT_EQ(text(tab, "detail"), "Claude Desktop · Safari");
    // 252 s is 4 minutes and 12 seconds.
    EXPECT_EQ(text(tab, "clock"), "4:12");
    EXPECT_FALSE(control(tab, "start").isEnabled());
    // Start keeps its prominent look though it is disabled, unlike Stop, which loses its own when
    // it is off.
    EXPECT_TRUE(control(tab, "start").isProminent());
    EXPECT_TRUE(shown(tab, "pause"));
    EXPECT_TRUE(control(tab, "stop").isEnabled());
    EXPECT_TRUE(control(tab, "stop").isProminent());
    EXPECT_EQ(control(tab, "stop").tint(), theme.bad);
    EXPECT_TRUE(shown(tab, "permissionBanner"));
    EXPECT_EQ(text(tab, "bannerText"), "Accessibility still needed");

    EXPECT_EQ(cardValue(tab, "serviceCard"), "Running");
    EXPECT_EQ(cardDetail(tab, "serviceCard"), "http://127.0.0.1:8000/mcp");
    EXPECT_EQ(cardValue(tab, "clientsCard"), "2");
    EXPECT_EQ(cardDetail(tab, "clientsCard"), "Claude Desktop, Claude Code");
    // The same missing permission that the banner names, counted.
    EXPECT_EQ(cardValue(tab, "accessCard"), "1 missing");
    EXPECT_EQ(cardValue(tab, "toolsCard"), "4");
    auto* access = card(tab, "accessCard").findChild<TintLabel*>("cardValue");
    // The colour the label paints with, not only the one it was given.
    EXPECT_EQ(access->palette().color(access->foregroundRole()), TintLabel::inkFor(theme.warn, theme.isDark));
    auto* clients = card(tab, "clientsCard").findChild<TintLabel*>("cardValue");
    EXPECT_EQ(clients->palette().color(clients->foregroundRole()), TintLabel::inkFor(theme.accent, theme.isDark));

    const auto rows = tab.findChildren<QWidget*>("recentRow");
    // An assertion, not an expectation: a wrong count ends the test here, before the loop looks
    // into the rows.
    ASSERT_EQ(rows.size(), 6);
    int red = 0;
    std::vector<QString> spoken;
    for (auto* row : rows) {
      if (row->findChild<TintLabel*>("rowSymbol")->color() == toQColor(theme.bad)) ++red;
      spoken.push_back(row->findChild<TintLabel*>("rowSymbol")->accessibleName());
    }
    EXPECT_GE(red, 1);  // the blocked read
    // A row's symbol is read out as its kind's own word.
    EXPECT_THAT(spoken, ::testing::Contains("Blocked"));
    EXPECT_THAT(spoken, ::testing::Contains("Fallback"));
    EXPECT_FALSE(shown(tab, "recentEmpty"));
    // Each scheme has its own file name, so the dark pass does not overwrite the light picture.
    testing::saveScreenshot(live.host, scheme == ColorScheme::light ? "live_acting_light" : "live_acting_dark");
  }
  // Both passes' tabs and services are destroyed by now, so work they left queued is taken here
  // and not in a later test.
  MainQueue::drain();
}

TEST(LiveTabWidget, ClockRedrawsEverySecondWhileASessionIsLiveAndOnScreen) {
  MockAgentService service(acting);
  Live live(service);
  EXPECT_TRUE(live.tab->clockIsTicking());
  live.clock.advance(1);
  EXPECT_EQ(text(*live.tab, "clock"), "4:13");
  // 253 s and 60 more make 313 s, or 5:13.
  live.clock.advance(60);
  EXPECT_EQ(text(*live.tab, "clock"), "5:13");

  // Hidden or minimised, nothing ticks; shown again, the clock is current.
  live.host.hide();
  EXPECT_FALSE(live.tab->clockIsTicking());
  // Beyond the flag, no callback may stay scheduled on the clock, or a hidden tab would still be
  // woken.
  EXPECT_EQ(live.clock.pendingCount(), 0u);
  live.clock.advance(5);
  live.host.show();
  EXPECT_TRUE(live.tab->clockIsTicking());
  // The 5 s passed with nothing ticking, so 5:18 can only come from a refresh when the tab is
  // shown again, not from a tick.
  EXPECT_EQ(text(*live.tab, "clock"), "5:18");
  live.host.showMinimized();
  EXPECT_FALSE(live.tab->clockIsTicking());
  EXPECT_EQ(live.clock.pendingCount(), 0u);
  live.host.showNormal();
  EXPECT_TRUE(live.tab->clockIsTicking());

  service.endSession(PreviewSamples::liveSession().id);
  // The tab learns of the session's end through the main queue, so the queue has to be run before
  // the checks.
  MainQueue::drain();
  EXPECT_FALSE(shown(*live.tab, "clock"));
  EXPECT_FALSE(live.tab->clockIsTicking());
}

// A service whose status the test sets, with the preview's live session
// kept through an emergency stop, as the application keeps its sessions,
// and the moment the stop came on.
class StoppableService final : public testing::NullAgentService {
 public:
  kit::AgentStatus current = acting;
  std::optional<std::chrono::system_clock::time_point> stoppedAt;
  kit::AgentStatus status() const override { return current; }
  std::optional<std::chrono::system_clock::time_point> emergencyStoppedAt() const override { return stoppedAt; }
  std::vector<kit::SessionSnapshot> sessions() const override { return {PreviewSamples::liveSession()}; }
  // Both fields change before the notice goes out, so a listener never sees a stop without its
  // moment. Any status other than emergencyStopped clears the moment and ignores at. Draining here
  // means the tab has caught up by the time set returns.
  void set(kit::AgentStatus status, std::chrono::system_clock::time_point at) {
    current = status;
    stoppedAt = status == emergencyStopped ? std::optional(at) : std::nullopt;
    notifyChanged();
    MainQueue::drain();
  }
};

TEST(LiveTabWidget, TheClockStandsWhileTheEmergencyStopIsOn) {
  StoppableService service;
  Live live(service);
  live.clock.advance(3);
  EXPECT_EQ(text(*live.tab, "clock"), "4:15");
  // The stop falls at 255 s, the 4:15 just read.
  service.set(emergencyStopped, live.now());
  EXPECT_EQ(text(*live.tab, "headline"), "Service stopped");
  EXPECT_FALSE(live.tab->clockIsTicking());
  live.clock.advance(40);
  // Shown afresh, it still reads the moment of the stop.
  live.host.hide();
  live.host.show();
  EXPECT_EQ(text(*live.tab, "clock"), "4:15");
  EXPECT_FALSE(live.tab->clockIsTicking());
  {
    // Picked again after another tab, Live is a tab the window makes anew:
    // it too reads the moment of the stop, not the moment it was made.
    Live again(service, ColorScheme::light, 43);
    // The new tab's own manual clock starts afresh, so later = 43 (the 3 s and 40 s already
    // passed) puts it at the same wall time as the first. Reading that time would give 252 + 43 =
    // 295 s, or 4:55; 4:15 shows that it takes the service's stop moment.
    EXPECT_EQ(text(*again.tab, "clock"), "4:15");
    EXPECT_FALSE(again.tab->clockIsTicking());
  }
  service.set(acting, live.now());
  EXPECT_TRUE(live.tab->clockIsTicking());
  // The 40 s spent stopped are counted, not left out: the clock jumps to 295 s since the session
  // started.
  EXPECT_EQ(text(*live.tab, "clock"), "4:55");
}

TEST(LiveTabWidget, ControlsAndCardsDriveTheServiceAndTheHost) {
  MockAgentService service(acting);
  Live live(service);
  QWidget& tab = *live.tab;

  QTest::mouseClick(&control(tab, "pause"), Qt::LeftButton);
  MainQueue::drain();
  EXPECT_EQ(service.status(), paused);
  EXPECT_EQ(text(tab, "headline"), "Paused");
  EXPECT_FALSE(shown(tab, "pause"));
  EXPECT_TRUE(control(tab, "start").isEnabled());

  // Follows on from the paused state, so this also covers stopping a service that isn't acting.
  QTest::mouseClick(&control(tab, "stop"), Qt::LeftButton);
  MainQueue::drain();
  EXPECT_EQ(service.status(), emergencyStopped);
  EXPECT_EQ(text(tab, "headline"), "Service stopped");
  EXPECT_EQ(text(tab, "detail"), "Nothing can control this Mac until you start again");
  EXPECT_FALSE(control(tab, "stop").isEnabled());
  EXPECT_FALSE(control(tab, "stop").isProminent());
  // Drawn as off: no fill, the tertiary text.
  EXPECT_FALSE(control(tab, "stop").look().fill.has_value());
  EXPECT_EQ(control(tab, "stop").look().ink, DeckTheme(ColorScheme::light).textTertiary);
  EXPECT_EQ(cardValue(tab, "serviceCard"), "Stopped");
  EXPECT_EQ(live.tab->orb().accessibleName(), "Stopped");

  // A card that leads nowhere is a button without an action: disabled, and
  // read so, its words in their colours all the same.
  for (const auto& [name, leads] : {std::pair{"serviceCard", false}, std::pair{"clientsCard", true},
                                    std::pair{"accessCard", false}, std::pair{"toolsCard", true}}) {
    EXPECT_EQ(card(tab, name).isEnabled(), leads) << name;
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(&card(tab, name));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->state().disabled, !leads) << name;
    auto* value = card(tab, name).findChild<TintLabel*>("cardValue");
    // A label inside a disabled card is painted from the palette's Disabled group, so that group
    // has to hold the same colour as Active for the words not to turn grey.
    EXPECT_EQ(value->palette().color(QPalette::Disabled, value->foregroundRole()),
              value->palette().color(QPalette::Active, value->foregroundRole()))
        << name;
    // The disabled cards are clicked as well; the exact list at the end shows that they opened
    // nothing.
    QTest::mouseClick(&card(tab, name), Qt::LeftButton);
  }
  auto* activity = tab.findChild<QAbstractButton*>("panelAction");
  ASSERT_NE(activity, nullptr);
  QTest::mouseClick(activity, Qt::LeftButton);
  // In click order: the two cards that lead somewhere, in the loop's order, then the panel's
  // action.
  EXPECT_EQ(live.opened, (std::vector<std::string>{"clients", "tools", "activity"}));
}

TEST(LiveTabWidget, QuietServiceShowsFallbacks) {
  testing::FakeChatService service;  // offline, nothing listed
  // Set before the tab is built, so its first reading already finds the service off and no change
  // notice is needed.
  service.available = false;
  Live live(service);
  QWidget& tab = *live.tab;
  EXPECT_EQ(text(tab, "headline"), "Service off");
  EXPECT_EQ(text(tab, "detail"), "Connect a client in Clients to control this Mac");
  EXPECT_FALSE(shown(tab, "clock"));
  EXPECT_FALSE(shown(tab, "permissionBanner"));
  EXPECT_TRUE(control(tab, "start").isEnabled());
  EXPECT_FALSE(control(tab, "stop").isProminent());
  EXPECT_EQ(cardDetail(tab, "serviceCard"), "Not running");
  EXPECT_EQ(cardValue(tab, "clientsCard"), "0");
  EXPECT_EQ(cardDetail(tab, "clientsCard"), "None connected");
  EXPECT_EQ(cardValue(tab, "accessCard"), "Granted");
  EXPECT_TRUE(shown(tab, "recentEmpty"));
  EXPECT_EQ(text(tab, "recentEmpty"), "Tool calls from any client show up here.");
  // The placeholder stands in place of the rows, not beside them.
  EXPECT_TRUE(tab.findChildren<QWidget*>("recentRow").isEmpty());
  EXPECT_FALSE(live.tab->clockIsTicking());
}

}  // namespace
}  // namespace nurlo::ui
