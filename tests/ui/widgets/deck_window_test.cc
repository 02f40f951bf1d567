#include "ui/widgets/deck_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QTest>
#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

#include "support/main_queue.h"
#include "testing/manual_animation_clock.h"
#include "testing/sample_requests.h"
#include "ui/mock/mock_agent_service.h"
#include "ui/recording_agent_service.h"
#include "ui/widgets/appearance.h"
#include "ui/widgets/confirmation_card.h"
#include "ui/widgets/deck_flows_screen.h"
#include "ui/widgets/deck_tab_bar.h"
#include "ui/widgets/deck_title_row.h"
#include "ui/widgets/flow_row.h"
#include "ui/widgets/focus_order.h"
#include "ui/widgets/focus_ring.h"
#include "ui/widgets/support/screenshot.h"
#include "ui/widgets/support/widget_lookup.h"
#include "testing/build_paths.h"

namespace nurlo::ui {
namespace {

using testing::byAccessibleName;

// The window over a service, bound to a selection the test owns, as the
// shell's navigation would be.
struct WindowHost {
  explicit WindowHost(kit::AgentService& service, SidebarItem start = SidebarItem::home)
      : selection(start),
        window(service, {[this] { return selection; }, [this](SidebarItem item) { selection = item; }}, &clock) {
    window.resize(960, 640);
  }

  void select(SidebarItem item) {
    if (item == selection) return;
    selection = item;
    window.legacySelectionChanged();
  }

  testing::ManualAnimationClock clock;
  SidebarItem selection;
  DeckWindow window;
};

void publish(RecordingAgentService& service) {
  service.publish();
  MainQueue::drain();
}

TEST(DeckWindowWidget, FollowsTheShellsSelectionAndWritesTheTabBack) {
  RecordingAgentService service;
  WindowHost host(service, SidebarItem::settings);
  host.window.show();
  EXPECT_EQ(host.window.model().tab(), DeckTab::connections);
  EXPECT_EQ(host.window.screen()->accessibleName(), "Clients");

  // account opens More and keeps the tab.
  host.select(SidebarItem::account);
  ASSERT_NE(host.window.moreSheet(), nullptr);
  EXPECT_EQ(host.window.moreSheet()->windowModality(), Qt::WindowModal);
  EXPECT_EQ(host.window.model().tab(), DeckTab::connections);
  host.window.moreSheet()->reject();
  EXPECT_EQ(host.window.moreSheet(), nullptr);
  EXPECT_FALSE(host.window.model().showsMore());

  // Picking Tools writes automations back, and Clients writes settings.
  host.window.tabBar()->tabButton(DeckTab::tools)->click();
  EXPECT_EQ(host.selection, SidebarItem::automations);
  EXPECT_EQ(host.window.screen()->accessibleName(), "Tools");
  host.window.tabBar()->tabButton(DeckTab::connections)->click();
  EXPECT_EQ(host.selection, SidebarItem::settings);

  // The shell's home shows Live.
  host.select(SidebarItem::home);
  EXPECT_EQ(host.window.model().tab(), DeckTab::live);
  EXPECT_EQ(host.window.screen()->accessibleName(), "Live");
}

TEST(DeckWindowWidget, TheChosenFlowSurvivesACardThatBringsLiveForward) {
  MockAgentService service(kit::AgentStatus::ready);
  ASSERT_FALSE(service.workflows().empty());
  const std::string chosen = service.workflows().back().id();
  WindowHost host(service);
  host.window.show();
  host.window.tabBar()->tabButton(DeckTab::flows)->click();
  for (auto* row : host.window.screen()->findChildren<QWidget*>("flowRow")) {
    if (row->property("flowId").toString().toStdString() != chosen) continue;
    if (auto* select = row->findChild<QAbstractButton*>("selectFlow")) select->click();
  }
  ASSERT_EQ(static_cast<DeckFlowsScreen*>(host.window.screen())->model().selectedId, chosen);
  // A worker's question opens the main window on home, as the shell does.
  host.select(SidebarItem::home);
  EXPECT_EQ(host.window.screen()->accessibleName(), "Live");
  host.window.tabBar()->tabButton(DeckTab::flows)->click();
  EXPECT_EQ(static_cast<DeckFlowsScreen*>(host.window.screen())->model().selectedId, chosen);
  MainQueue::drain();
}

TEST(DeckWindowWidget, TitleRowAndGuardFollowTheService) {
  RecordingAgentService service;
  WindowHost host(service);
  host.window.show();
  EXPECT_EQ(host.window.titleRow()->model().chipText, "No clients");
  auto guardText = [&] { return byAccessibleName(*host.window.tabBar(), "All systems protected") != nullptr; };
  EXPECT_TRUE(guardText());
  EXPECT_EQ(byAccessibleName(host.window, "Chat"), nullptr);

  // The assistant is no client: its Chat button stands beside the chip.
  service.clientList = {{"apple-intelligence", "Apple Intelligence", "", kit::MCPClient::Connected{}},
                        {"cursor", "Cursor", "", kit::MCPClient::Connected{}}};
  service.statusValue = kit::AgentStatus::emergencyStopped;
  service.assistantAvailable = true;
  publish(service);
  EXPECT_EQ(host.window.titleRow()->model().chipText, "1 client");
  EXPECT_NE(byAccessibleName(*host.window.tabBar(), "Emergency stop is on"), nullptr);
  EXPECT_NE(byAccessibleName(host.window, "Chat"), nullptr);
}

TEST(DeckWindowWidget, ChatOverlayOpensAndClosesWhenTheAssistantGoes) {
  RecordingAgentService service;
  service.assistantAvailable = true;
  WindowHost host(service);
  host.window.show();
  static_cast<QAbstractButton*>(byAccessibleName(host.window, "Chat"))->click();
  ASSERT_NE(host.window.chatOverlay(), nullptr);
  EXPECT_EQ(host.window.chatOverlay()->geometry(), host.window.rect());
  // A click on the dim fill closes it.
  QTest::mouseClick(host.window.chatOverlay(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(host.window.chatOverlay(), nullptr);

  static_cast<QAbstractButton*>(byAccessibleName(host.window, "Chat"))->click();
  ASSERT_NE(host.window.chatOverlay(), nullptr);
  service.assistantAvailable = false;
  publish(service);
  EXPECT_EQ(host.window.chatOverlay(), nullptr);
}

TEST(DeckWindowWidget, PresentsAWaitingRequestWhenTheWindowAppears) {
  RecordingAgentService service;
  service.confirmationList = {testing::fileRequest(), testing::shellRequest()};
  WindowHost host(service);
  EXPECT_EQ(host.window.confirmationSheet(), nullptr);
  host.window.show();
  ASSERT_NE(host.window.confirmationSheet(), nullptr);
  EXPECT_TRUE(host.window.confirmationSheet()->isVisible());
  // It blocks no window: Live's Show question must stay at hand.
  EXPECT_EQ(host.window.confirmationSheet()->windowModality(), Qt::NonModal);
  EXPECT_EQ(host.window.confirmationCard()->model().request(), testing::fileRequest());

  // Command-Return allows once, wherever the focus is in the card, once the
  // card has held the keyboard a moment.
  auto* deny = byAccessibleName(*host.window.confirmationCard(), "Don’t do it");
  ASSERT_NE(deny, nullptr);
  deny->setFocus();
  host.clock.advance(ConfirmationCard::kArmingSeconds);
  QTest::keyClick(deny, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(service.calls, (std::vector<std::string>{"answer Move 2 files to the Trash? once"}));
  EXPECT_EQ(host.window.confirmationCard(), nullptr);

  // The shorter list presents the next request: a shell command, which needs
  // a hold, so Command-Return does nothing and Return denies.
  service.confirmationList = {testing::shellRequest()};
  publish(service);
  ASSERT_NE(host.window.confirmationCard(), nullptr);
  QTest::keyClick(host.window.confirmationCard(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(service.calls.size(), 1u);
  QTest::keyClick(host.window.confirmationCard(), Qt::Key_Return);
  EXPECT_EQ(service.calls.back(), "answer Run a command in the shell? deny");
}

TEST(DeckWindowWidget, AnEmptiedListClosesTheSheetUnanswered) {
  RecordingAgentService service;
  WindowHost host(service);
  host.window.show();
  EXPECT_EQ(host.window.confirmationSheet(), nullptr);
  service.confirmationList = {testing::fileRequest()};
  publish(service);
  ASSERT_NE(host.window.confirmationSheet(), nullptr);
  // One arriving before the presented request leaves its card in place, the
  // very widget under the pointer; once the presented one goes, the next
  // first takes its place.
  auto* presented = host.window.confirmationCard();
  service.confirmationList = {testing::cleanupRequest(), testing::fileRequest()};
  publish(service);
  EXPECT_EQ(host.window.confirmationCard(), presented);
  EXPECT_EQ(host.window.confirmationCard()->model().request(), testing::fileRequest());
  service.confirmationList = {testing::cleanupRequest()};
  publish(service);
  EXPECT_EQ(host.window.confirmationCard()->model().request(), testing::cleanupRequest());
  service.confirmationList = {};
  publish(service);
  EXPECT_EQ(host.window.confirmationSheet(), nullptr);
  EXPECT_TRUE(service.calls.empty());

}

// Escape has no binding on a card: on the card, on one of its buttons or on
// the sheet, it leaves the card on screen and its question unanswered. A
// sheet gone from the screen all the same comes back from Live.
TEST(DeckWindowWidget, EscapeLeavesTheCardAndLiveLeadsBackToIt) {
  RecordingAgentService service;
  service.statusValue = kit::AgentStatus::confirmationRequired;
  service.confirmationList = {testing::fileRequest()};
  WindowHost host(service);
  host.window.show();
  ASSERT_NE(host.window.confirmationSheet(), nullptr);
  auto* card = host.window.confirmationCard();
  for (QWidget* target : {static_cast<QWidget*>(card), byAccessibleName(*card, "Allow once"),
                          static_cast<QWidget*>(host.window.confirmationSheet())}) {
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, Qt::Key_Escape);
    ASSERT_NE(host.window.confirmationSheet(), nullptr);
    EXPECT_TRUE(host.window.confirmationSheet()->isVisible());
    EXPECT_EQ(host.window.confirmationCard(), card);
  }
  EXPECT_FALSE(host.window.confirmationSheet()->close());  // nor does a close request
  EXPECT_TRUE(service.calls.empty());

  host.window.confirmationSheet()->hide();
  auto* back = host.window.findChild<QPushButton*>("showQuestion");
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->isVisible());
  back->click();
  EXPECT_TRUE(host.window.confirmationSheet()->isVisible());
  EXPECT_EQ(host.window.confirmationCard()->model().request(), testing::fileRequest());
  EXPECT_TRUE(service.calls.empty());

  service.confirmationList = {};
  service.statusValue = kit::AgentStatus::ready;
  publish(service);
  EXPECT_FALSE(back->isVisible());
}

// Whether the widget lies wholly inside the page's view.
bool inView(QScrollArea& area, QWidget& widget) {
  const QRect rect(widget.mapTo(area.viewport(), QPoint(0, 0)), widget.size());
  return area.viewport()->rect().contains(rect);
}

QScrollArea& pageArea(DeckWindow& window) { return *window.findChild<QScrollArea*>("screenArea"); }

// A page longer than the window is read from the keyboard alone: the page
// is a stop of Tab's, named after its tab, and the keys scroll it; a
// control that takes the focus, however it got it, is brought into view.
TEST(DeckWindowWidget, EveryPageScrollsFromTheKeyboard) {
  RecordingAgentService service;
  for (int i = 0; i < 68; ++i) {
    service.toolList.push_back({"tool_" + std::to_string(i), "files", "Does one thing to the files of this Mac",
                                kit::RiskLevel::high, true});
  }
  for (const auto& [tab, title] : {std::pair{DeckTab::tools, "Tools"}, std::pair{DeckTab::access, "Access"}}) {
    WindowHost host(service);
    host.window.resize(880, 560);
    host.window.show();
    host.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host.window));
    host.window.tabBar()->tabButton(tab)->click();
    QScrollArea& area = pageArea(host.window);
    QScrollBar& bar = *area.verticalScrollBar();
    ASSERT_GT(bar.maximum(), 0) << title;
    const auto order = focusOrder(&host.window);
    EXPECT_NE(std::ranges::find(order, &area), order.end()) << title << "'s page is no stop of Tab's";
    EXPECT_EQ(area.accessibleName(), QString(title) + " page");
    struct Step {
      Qt::Key key;
      const char* what;
    };
    int last = bar.value();
    for (const Step step : {Step{Qt::Key_Down, "Down"}, Step{Qt::Key_PageDown, "Page Down"}, Step{Qt::Key_Space, "Space"}}) {
      QTest::keyClick(&area, step.key);
      EXPECT_GT(bar.value(), last) << title << ": " << step.what;
      last = bar.value();
    }
    // Its ring shows it has the focus, just inside its edges.
    area.setFocus(Qt::TabFocusReason);
    ASSERT_NE(FocusRing::current(), nullptr) << title;
    EXPECT_EQ(FocusRing::current()->target(), &area);
    EXPECT_EQ(FocusRing::current()->geometry(), area.rect());
    QTest::keyClick(&area, Qt::Key_End);
    EXPECT_EQ(bar.value(), bar.maximum()) << title << ": End";
    QTest::keyClick(&area, Qt::Key_Home);
    EXPECT_EQ(bar.value(), 0) << title << ": Home";
    // The last control of the page, focused from elsewhere, shows.
    QWidget* lastControl = nullptr;
    for (QWidget* each : order)
      if (area.widget()->isAncestorOf(each)) lastControl = each;
    if (lastControl) {
      lastControl->setFocus(Qt::OtherFocusReason);
      QApplication::processEvents();
      EXPECT_TRUE(inView(area, *lastControl)) << title << ": " << lastControl->accessibleName().toStdString();
    }
  }
}

// A flow picked low in a long list opens where it can be seen: its detail
// is in view, and so is the control the focus went to.
TEST(DeckWindowWidget, AFlowPickedLowInALongListShowsItsDetail) {
  RecordingAgentService service;
  for (int i = 1; i <= 29; ++i) service.workflowList.push_back(testFlow("f" + std::to_string(i), "Flow " + std::to_string(i)));
  WindowHost host(service);
  host.window.resize(880, 560);
  host.window.show();
  host.window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host.window));
  host.window.tabBar()->tabButton(DeckTab::flows)->click();
  QScrollArea& area = pageArea(host.window);
  std::vector<FlowRow*> rows;
  for (auto* each : host.window.findChildren<QWidget*>("flowRow"))
    if (auto* row = dynamic_cast<FlowRow*>(each); row && row->isVisible()) rows.push_back(row);
  ASSERT_EQ(rows.size(), 29u);
  FlowRow* lastRow = *std::ranges::max_element(rows, {}, [](FlowRow* row) { return row->mapToGlobal(QPoint(0, 0)).y(); });
  QAbstractButton* select = lastRow->selectButton();
  select->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  ASSERT_TRUE(inView(area, *select));
  QTest::keyClick(select, Qt::Key_Space);
  QApplication::processEvents();
  auto* run = host.window.findChild<QPushButton*>("run");
  auto* name = host.window.findChild<QLineEdit*>("flowNameField");
  ASSERT_TRUE(run && name);
  EXPECT_EQ(name->text(), "Flow 29");
  EXPECT_TRUE(inView(area, *name)) << "the flow's name is out of view";
  EXPECT_TRUE(inView(area, *run)) << "Run is out of view";
  QWidget* focus = QApplication::focusWidget();
  ASSERT_TRUE(focus);
  EXPECT_TRUE(inView(area, *focus)) << "the focus is out of view on " << focus->accessibleName().toStdString();
}

// The More sheet opens with the focus on something a screen reader can
// name, and every stop of Tab's in it has a name.
TEST(DeckWindowWidget, TheMoreSheetOpensOnANamedStop) {
  RecordingAgentService service;
  for (int i = 0; i < 12; ++i) service.workflowList.push_back(testFlow("f" + std::to_string(i), "Flow " + std::to_string(i)));
  WindowHost host(service);
  host.window.show();
  host.window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host.window));
  host.select(SidebarItem::account);
  QDialog* sheet = host.window.moreSheet();
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
  QApplication::processEvents();
  QWidget* focus = sheet->focusWidget();
  ASSERT_NE(focus, nullptr);
  EXPECT_FALSE(focus->accessibleName().isEmpty()) << "the sheet opens on a " << focus->metaObject()->className();
  // Qt's own chain, which Tab follows in the sheet.
  QWidget* each = focus;
  for (int i = 0; i < 200; ++i) {
    if (each->isVisible() && each->isEnabled() && (each->focusPolicy() & Qt::TabFocus) && !each->focusProxy() &&
        sheet->isAncestorOf(each)) {
      EXPECT_FALSE(each->accessibleName().isEmpty()) << "a stop of Tab's: a " << each->metaObject()->className();
    }
    each = each->nextInFocusChain();
    if (each == focus) break;
  }
  sheet->reject();
}

// Tripping the stop is told to a screen reader as the tab bar says it: its
// status words read as a notification then, and only then.
TEST(DeckWindowWidget, TrippingTheStopIsToldToAScreenReader) {
  RecordingAgentService service;
  WindowHost host(service);
  host.window.show();
  auto roleOfStatus = [&] {
    QWidget* words = host.window.tabBar()->findChild<QWidget*>("statusText");
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(words);
    return std::pair{read->role(), read->text(QAccessible::Name)};
  };
  EXPECT_NE(roleOfStatus().first, QAccessible::Notification) << "All is well, and nothing is told";
  service.statusValue = kit::AgentStatus::emergencyStopped;
  publish(service);
  EXPECT_EQ(roleOfStatus(), (std::pair{QAccessible::Notification, QString("Emergency stop is on")}));
  service.statusValue = kit::AgentStatus::ready;
  publish(service);
  EXPECT_NE(roleOfStatus().first, QAccessible::Notification);
}

// A card shown while the emergency stop is on could not take effect (its
// asker may be suspended and not see the stop): it says so and offers no
// allow, by button, key or a click already on its way, until the stop is
// reset; Return still denies.
TEST(DeckWindowWidget, WhileTheStopIsOnACardOffersNoAllow) {
  const QString allows[] = {"Allow once", "Hold to allow once", "Allow for this session",
                            "Always allow moving files in ~/Downloads"};
  for (const auto& request : {testing::fileRequest(), testing::shellRequest()}) {
    SCOPED_TRACE(request.title);
    RecordingAgentService service;
    service.confirmationList = {request};
    WindowHost host(service);
    host.window.show();
    auto offered = [&] {
      QStringList shown;
      ConfirmationCard* card = host.window.confirmationCard();
      for (const QString& allow : allows) {
        QWidget* control = card ? byAccessibleName(*card, allow) : nullptr;
        if (control && control->isVisibleTo(card)) shown << allow;
      }
      return shown;
    };
    auto saysStopped = [&] {
      auto* note = host.window.confirmationCard()->findChild<QLabel*>("stopNote");
      return note && note->isVisibleTo(host.window.confirmationCard());
    };
    ASSERT_FALSE(offered().isEmpty());
    EXPECT_FALSE(saysStopped());

    service.statusValue = kit::AgentStatus::emergencyStopped;
    publish(service);
    ASSERT_NE(host.window.confirmationCard(), nullptr);
    EXPECT_EQ(offered().join(", ").toStdString(), "");
    EXPECT_TRUE(saysStopped());
    testing::saveScreenshot(*host.window.confirmationSheet(), request.isCode ? "card-stopped-code" : "card-stopped");
    QTest::keyClick(host.window.confirmationCard(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_NE(host.window.confirmationCard(), nullptr) << "Command-Return allowed";
    for (const QString& allow : allows) {
      if (auto* button = dynamic_cast<QAbstractButton*>(byAccessibleName(*host.window.confirmationCard(), allow))) {
        button->click();
      }
    }
    EXPECT_TRUE(service.calls.empty());

    service.statusValue = kit::AgentStatus::confirmationRequired;
    publish(service);
    EXPECT_FALSE(offered().isEmpty());
    EXPECT_FALSE(saysStopped());

    service.statusValue = kit::AgentStatus::emergencyStopped;
    publish(service);
    QTest::keyClick(host.window.confirmationCard(), Qt::Key_Return);
    EXPECT_EQ(service.calls, std::vector<std::string>{"answer " + request.title + " deny"});
  }
}

// A question brings Live forward in place of the page being worked in. The
// control with the keyboard goes with its page; the keyboard stays on the
// new page, never on whichever button is next in Tab's order, which a key
// still held for the gone control (Space, Return, repeating) would press:
// the title row's Account opening More, Live's Stop or Pause.
TEST(DeckWindowWidget, APageReplacedUnderTheKeyboardLeavesItOnThePageThatCame) {
  RecordingAgentService service;
  service.workflowList.push_back(testFlow("f1", "Flow 1"));
  // Tools holds no control: a list to read.
  for (const DeckTab tab : {DeckTab::activity, DeckTab::flows, DeckTab::access, DeckTab::connections}) {
    const std::string name(title(tab));
    WindowHost host(service);
    host.window.show();
    host.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host.window));
    host.window.tabBar()->tabButton(tab)->click();
    publish(service);
    QWidget* page = pageArea(host.window).widget();
    QWidget* inside = nullptr;
    for (QWidget* each : focusOrder(&host.window))
      if (page->isAncestorOf(each)) {
        inside = each;
        break;
      }
    ASSERT_NE(inside, nullptr) << name << " has no control";
    inside->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), inside) << name;
    service.calls.clear();
    host.select(SidebarItem::home);
    ASSERT_EQ(host.window.screen()->accessibleName(), "Live") << name;
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << "after " << name << " the keyboard went nowhere";
    EXPECT_EQ(focus, &pageArea(host.window)) << "after " << name << " the keyboard went to "
                                             << focus->metaObject()->className() << " "
                                             << focus->accessibleName().toStdString();
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) QTest::keyClick(focus, key);
    EXPECT_EQ(host.window.moreSheet(), nullptr) << "after " << name << " a held key opened More";
    EXPECT_TRUE(service.calls.empty()) << "after " << name << " a held key did " << service.calls.front();
  }
}

TEST(DeckWindowWidget, Screenshots) {
  // The main window on Live over the preview service, and a waiting request
  // presented as a sheet over it (drawn into one picture at the top centre,
  // where a sheet hangs).
  MockAgentService service(kit::AgentStatus::acting);
  testing::ManualAnimationClock clock;
  SidebarItem selection = SidebarItem::home;
  for (bool withRequest : {false, true}) {
    RecordingAgentService requests;
    kit::AgentService& shown = withRequest ? static_cast<kit::AgentService&>(requests) : service;
    requests.confirmationList = {testing::fileRequest()};
    QWidget window;
    window.setPalette(paletteFor(ColorScheme::light));
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* deck = new DeckWindow(shown, {[&] { return selection; }, [&](SidebarItem item) { selection = item; }},
                                &clock);
    column->addWidget(deck);
    window.resize(960, 640);
    window.show();
    QPixmap picture = window.grab();
    if (withRequest) {
      ASSERT_NE(deck->confirmationSheet(), nullptr);
      QDialog& sheet = *deck->confirmationSheet();
      QPainter painter(&picture);
      QColor dim(Qt::black);
      dim.setAlphaF(0.2);
      painter.fillRect(picture.rect(), dim);
      painter.drawPixmap((picture.width() - sheet.width()) / 2, 0, sheet.grab());
    } else {
      EXPECT_EQ(deck->confirmationSheet() != nullptr, !service.pendingConfirmations().empty());
    }
    QDir().mkpath(nurlo::testing::screenshotDir());
    const QString name = withRequest ? "main-window-confirmation-sheet" : "main-window-live";
    ASSERT_TRUE(picture.save(QString(nurlo::testing::screenshotDir()) + "/" + name + ".png"));
  }
}

}  // namespace
}  // namespace nurlo::ui
