/*
 * Drives the activity screen as a user and its service would, and checks what is on show. Most
 * tests fill a service's lists, build a Screen around it, then read the widgets back by object
 * name through the helpers at the top, which skip hidden ones and sort bursts and summaries by
 * height. After changing a list, a test must publish and fetch the bursts again before it looks.
 * The recording service serves lists set by the test and logs the calls made on it, while the mock
 * service brings its own timeline and acts on what is clicked.
 */
#include "ui/widgets/deck_activity_screen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "support/main_queue.h"
#include "ui/mock/mock_agent_service.h"
#include "ui/mock/preview_samples.h"
#include "ui/mock/random_uuid.h"
#include "ui/recording_agent_service.h"
#include "ui/widgets/appearance.h"
#include "ui/widgets/deck_backdrop.h"
#include "ui/widgets/line_clamp_label.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/support/screenshot.h"
#include "ui/widgets/timeline_rail.h"
#include "ui/widgets/tint_label.h"

namespace nurlo::ui {
namespace {

using ::testing::ElementsAre;
using Result = kit::ActivityEntry::Result;
using Clock = std::chrono::system_clock;

template <typename T>
std::vector<T*> shownChildren(const QWidget& root, const char* name) {
  // Matches come back in the order of the object tree, which need not be the order on screen, so
  // callers that care about position sort them afterwards.
  std::vector<T*> found;
  // isVisibleTo asks whether the child would show if root did, so a widget hidden on its own
  // account, or inside a hidden container below root, is left out even though findChildren still
  // reaches it.
  for (auto* child : root.findChildren<T*>(name))
    if (child->isVisibleTo(&root)) found.push_back(child);
  return found;
}

// The bursts in the order they are laid out, top to bottom.
std::vector<QWidget*> bursts(const QWidget& screen) {
  auto found = shownChildren<QWidget>(screen, "burst");
  // Child positions are relative to the direct parent, so each is mapped to the screen before
  // comparing; index 0 is then the topmost burst.
  std::ranges::sort(found, {}, [&](QWidget* w) { return w->mapTo(&screen, QPoint(0, 0)).y(); });
  return found;
}

// A missing label, a hidden one and one with no text all give an empty string, so an expected ""
// means that nothing can be read there. Only the first label of that name is looked at, so names
// that recur in each burst need the burst as root, not the screen.
QString text(const QWidget& root, const char* name) {
  auto* label = root.findChild<QLabel*>(name);
  return label != nullptr && label->isVisibleTo(&root) ? label->text() : QString();
}

std::vector<QString> summaries(const QWidget& burst) {
  std::vector<LineClampLabel*> rows = shownChildren<LineClampLabel>(burst, "summary");
  std::ranges::sort(rows, {}, [&](QWidget* w) { return w->mapTo(&burst, QPoint(0, 0)).y(); });
  std::vector<QString> texts;
  for (auto* row : rows) texts.push_back(row->text());
  return texts;
}

// Builds one entry whose time is a number of seconds after a fixed day, so gaps between calls are
// exact and do not depend on when the test runs: call(450, ...) and call(400, ...) lie 50 seconds
// apart.
kit::ActivityEntry call(int at, const char* tool, const char* summary, const char* client = "Claude Code",
                        Result result = Result::done, std::optional<std::string> capture = std::nullopt) {
  kit::ActivityEntry entry;
  // Each entry gets a fresh id, so building the same call twice gives two different entries. A
  // test that wants an entry to persist across publications must keep it in the list.
  entry.id = randomUuid();
  entry.at = Clock::time_point{} + std::chrono::hours(24 * 20000) + std::chrono::seconds(at);
  entry.tool = tool;
  entry.summary = summary;
  entry.client = client;
  entry.result = result;
  entry.captureId = std::move(capture);
  return entry;
}

// Shows the screen in a window of fixed size. The layout makes the backdrop the parent of widget,
// so the backdrop deletes it and the raw pointer must not be deleted here. The service is passed
// by reference and is declared before the Screen in each test, so it is destroyed after it.
struct Screen {
  explicit Screen(kit::AgentService& service, ColorScheme scheme = ColorScheme::light)
      : backdrop(), widget(new DeckActivityScreen(service, DeckTheme(scheme))) {
    backdrop.setPalette(paletteFor(scheme));
    auto* layout = new QVBoxLayout(&backdrop);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(widget);
    backdrop.resize(640, 560);
    backdrop.show();
  }
  void publish(RecordingAgentService& service) {
    // Draining the main queue runs the work queued so far, so that the assertions after this call
    // do not depend on later turns of the event loop.
    service.publish();
    MainQueue::drain();
  }
  DeckBackdrop backdrop;
  DeckActivityScreen* widget;
};

TEST(DeckActivityScreenWidget, EmptyTimelineAndAFilterThatMatchesNothing) {
  RecordingAgentService service;
  Screen screen(service);
  EXPECT_EQ(text(*screen.widget, "emptyText"), "Nothing yet. Every tool call an assistant makes will appear here.");
  EXPECT_TRUE(bursts(*screen.widget).empty());

  service.activityList = {call(0, "Click", "Clicked Send")};
  screen.publish(service);
  ASSERT_EQ(bursts(*screen.widget).size(), 1u);
  EXPECT_EQ(text(*screen.widget, "emptyText"), "");

  auto* filter = screen.widget->findChild<QLineEdit*>("filter");
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->placeholderText(), "Filter");
  QTest::keyClicks(filter, "zz");
  EXPECT_EQ(text(*screen.widget, "emptyText"), "No activity matches zz");
  EXPECT_TRUE(bursts(*screen.widget).empty());
  filter->clear();
  // Blanks alone count as no filter: two spaces still leave the burst on show, where a literal
  // search for them would find nothing in "Clicked Send".
  QTest::keyClicks(filter, "  ");
  EXPECT_EQ(bursts(*screen.widget).size(), 1u);
  filter->clear();
  QTest::keyClicks(filter, "CLAUDE");  // the client, in another case
  EXPECT_EQ(bursts(*screen.widget).size(), 1u);
}

TEST(DeckActivityScreenWidget, ThePanelKeepsOneWidthWhateverTheFilterLeaves) {
  RecordingAgentService service;
  Screen screen(service);
  service.activityList = {call(0, "Click", "Clicked Send"),
                          call(60, "files_write", "Wrote a note with a much longer summary than the click's")};
  screen.publish(service);
  auto* panel = screen.widget->findChild<QWidget*>("deckPanel");
  ASSERT_NE(panel, nullptr);
  // Lets pending layout events run, so the width taken as reference is the settled one; the loop
  // does the same after each query.
  QTest::qWait(0);
  const int width = panel->width();
  auto* filter = screen.widget->findChild<QLineEdit*>("filter");
  for (const char* query : {"Click", "zz", ""}) {
    // keyClicks adds to the text already there, so without clearing the second query would read
    // "Clickzz". The last, empty query brings back the unfiltered list.
    filter->clear();
    QTest::keyClicks(filter, query);
    QTest::qWait(0);
    EXPECT_EQ(panel->width(), width) << query;
  }
}

TEST(DeckActivityScreenWidget, CountAndCreateFlowFollowTheBurst) {
  RecordingAgentService service;
  // Newest first, as the service lists them; two bursts of Claude Code.
  service.activityList = {
      call(450, "Click", "Clicked Send", "Claude Code", Result::done, "capture-send"),
      call(400, "Type", "Typed hello", "Claude Code", Result::done, "capture-send"),
      call(210, "Click", "Clicked Back"),
      call(205, "find_element", "Found Back"),
      call(200, "Screenshot", "Took a screenshot"),
  };
  // The pending flow carries the same "capture-send" as the two newest calls, which is what ties
  // the button to their burst. The older three calls have no capture and end 190 seconds before
  // the pair begins (400 - 210).
  service.pendingList = {testFlow("capture-send", "Click Send")};
  Screen screen(service);
  auto shown = bursts(*screen.widget);
  ASSERT_EQ(shown.size(), 2u);
  // Screenshot, find_element and one action: three calls, no button.
  EXPECT_EQ(text(*shown[1], "count"), "3");
  EXPECT_TRUE(shownChildren<QPushButton>(*shown[1], "createFlow").empty());
  EXPECT_THAT(summaries(*shown[1]), ElementsAre("Clicked Back", "Found Back", "Took a screenshot"));
  EXPECT_EQ(text(*shown[0], "count"), "2");
  ASSERT_EQ(shownChildren<QPushButton>(*shown[0], "createFlow").size(), 1u);

  // Only the last row of a burst has no line under its dot.
  auto rails = shownChildren<TimelineRail>(*shown[1], "rail");
  // The rails need the same sort by height as the summaries, since the checks below depend on
  // which row is last.
  std::ranges::sort(rails, {}, [&](QWidget* w) { return w->mapTo(shown[1], QPoint(0, 0)).y(); });
  ASSERT_EQ(rails.size(), 3u);
  EXPECT_TRUE(rails[0]->drawsLine());
  EXPECT_TRUE(rails[1]->drawsLine());
  EXPECT_FALSE(rails[2]->drawsLine());

  // One call alone: no count, no button.
  service.activityList = {call(900, "Click", "Clicked OK")};
  screen.publish(service);
  // The old pointers describe the previous timeline and may no longer be valid, so the bursts are
  // fetched again after publishing.
  shown = bursts(*screen.widget);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(text(*shown[0], "count"), "");
  EXPECT_TRUE(shownChildren<QPushButton>(*shown[0], "createFlow").empty());
}

TEST(DeckActivityScreenWidget, CreateFlowAcceptsThePendingCaptureAndIsOfferedNowhereElse) {
  RecordingAgentService service;
  service.activityList = PreviewSamples::activityFixture();
  service.pendingList = PreviewSamples::pendingWorkflowFixture();
  Screen screen(service);
  auto shown = bursts(*screen.widget);
  ASSERT_EQ(shown.size(), 3u);

  // at(0) throws if the button is absent, which fails the test, where indexing with [0] would be
  // undefined behaviour.
  QTest::mouseClick(shownChildren<QPushButton>(*shown[0], "createFlow").at(0), Qt::LeftButton);
  EXPECT_THAT(service.calls, ElementsAre("accept captured-iterm-cleanup"));

  // Calls outside a capture left no arguments to make a flow of; a capture
  // once saved is a flow already made: neither offers the button.
  EXPECT_TRUE(shownChildren<QPushButton>(*shown[1], "createFlow").empty());
  // The test removes the pending flow itself and publishes, leaving the activity unchanged, so the
  // vanished button can only come from the pending list.
  service.pendingList.clear();
  screen.publish(service);
  shown = bursts(*screen.widget);
  EXPECT_TRUE(shownChildren<QPushButton>(*shown[0], "createFlow").empty());
}

// The pressed "Create flow" goes with the offer: the focus stays on the
// screen, in its filter, and a note in the button's place says the flow was
// made, told to a screen reader as a notification.
TEST(DeckActivityScreenWidget, CreateFlowLeavesTheFocusInTheFilterAndSaysTheFlowWasMade) {
  MockAgentService service(kit::AgentStatus::acting);
  Screen screen(service);
  // A widget holds the keyboard focus only while its window is active, so the focus checks mean
  // nothing until activation has been waited for.
  screen.backdrop.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&screen.backdrop));
  const auto shown = bursts(*screen.widget);
  ASSERT_EQ(shown.size(), 3u);
  auto* create = shownChildren<QPushButton>(*shown[0], "createFlow").at(0);
  // The button is pressed from the keyboard while it has the focus, the case in which hiding it
  // would otherwise leave the focus to go elsewhere.
  create->setFocus();
  QTest::keyClick(create, Qt::Key_Space);
  MainQueue::drain();
  EXPECT_TRUE(screen.widget->findChild<QLineEdit*>("filter")->hasFocus());
  // The burst pointers taken before the press are used again here, so this also relies on the
  // burst's widget surviving the acceptance, with the note appearing inside it.
  EXPECT_TRUE(shownChildren<QPushButton>(*shown[0], "createFlow").empty());
  EXPECT_EQ(text(*shown[0], "flowMade"), "Flow created. Find it on the Flows tab.");
  auto* note = shown[0]->findChild<QLabel*>("flowMade");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(note)->role(), QAccessible::Notification);
  EXPECT_EQ(text(*shown[1], "flowMade"), "");
  testing::saveScreenshot(screen.backdrop, "activity-flow-made");
}

TEST(DeckActivityScreenWidget, APublicationKeepsTheViewsStillShownAndTheFiltersFocus) {
  RecordingAgentService service;
  service.activityList = {call(100, "Type", "Typed hello"), call(90, "Click", "Clicked Send")};
  Screen screen(service);
  auto* filter = screen.widget->findChild<QLineEdit*>("filter");
  screen.backdrop.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&screen.backdrop));
  filter->setFocus();
  QTest::keyClicks(filter, "c");
  // Kept only to compare addresses: after the publication the same widget must be found one place
  // lower, at index 1, not a new one with equal content.
  QWidget* before = bursts(*screen.widget).at(0);

  // A new call of another client arrives above the burst.
  service.activityList.insert(service.activityList.begin(), call(200, "Click", "Clicked Reply", "Cursor"));
  // The new entry was inserted into the existing list, so the older two keep their ids. The query
  // "c" matches Cursor as well as Claude Code, so both bursts stay on show.
  screen.publish(service);
  auto shown = bursts(*screen.widget);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1], before);
  EXPECT_EQ(text(*shown[0], "client"), "Cursor");
  EXPECT_EQ(filter->text(), "c");
  EXPECT_TRUE(filter->hasFocus());
  EXPECT_EQ(screen.widget->model().query, "c");
}

// The preview service's timeline, as the screenshots show it.
// Each result reads as its word, in its tone: a call that never began is
// neither done nor refused, and takes the quiet secondary colour.
TEST(DeckActivityScreenWidget, EachResultReadsAsItsWordInItsTone) {
  // Must be the scheme that Screen uses by default, since the colours expected below are taken
  // from this theme.
  const DeckTheme theme(ColorScheme::light);
  struct Row {
    Result result;
    const char* word;
    Rgb tone;
  };
  const Row rows[] = {
      {Result::done, "Done", theme.good},           {Result::blocked, "Blocked", theme.bad},
      {Result::failed, "Failed", theme.bad},        {Result::withdrawn, "Withdrawn", theme.bad},
      {Result::stopped, "Stopped", theme.bad},      {Result::notRun, "Not run", theme.textSecondary},
  };
  for (const Row& row : rows) {
    RecordingAgentService service;
    service.activityList = {call(0, "Wait", "Waited", "Claude Code", row.result)};
    Screen screen(service);
    auto shown = bursts(*screen.widget);
    ASSERT_EQ(shown.size(), 1u);
    auto* word = shownChildren<TintLabel>(*shown[0], "result").at(0);
    EXPECT_EQ(word->text(), row.word);
    // The word is drawn in an ink derived from the tone and the scheme, while the dot takes the
    // tone as it is, hence the two different expectations.
    EXPECT_EQ(word->color(), TintLabel::inkFor(row.tone, theme.isDark)) << row.word;
    EXPECT_EQ(shownChildren<TimelineRail>(*shown[0], "rail").at(0)->dotColor(), row.tone) << row.word;
  }
}

TEST(DeckActivityScreenWidget, PreviewTimelineInBothAppearances) {
  for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
    MockAgentService service(kit::AgentStatus::ready);
    Screen screen(service, scheme);
    const DeckTheme theme(scheme);
    auto shown = bursts(*screen.widget);
    ASSERT_EQ(shown.size(), 3u);

    EXPECT_EQ(text(*shown[0], "client"), "Claude Code");
    EXPECT_EQ(text(*shown[0], "count"), "3");
    EXPECT_EQ(shown[0]->property("burstId").toString(), "captured-iterm-cleanup");
    EXPECT_EQ(shownChildren<QPushButton>(*shown[0], "createFlow").size(), 1u);

    EXPECT_EQ(text(*shown[1], "client"), "Claude Desktop");
    EXPECT_EQ(text(*shown[1], "count"), "2");
    EXPECT_TRUE(shownChildren<QPushButton>(*shown[1], "createFlow").empty());  // no capture
    std::vector<QString> symbols;
    std::vector<QString> spoken;  // read out as the kind's own word
    for (auto* symbol : shownChildren<SymbolLabel>(*shown[1], "kindSymbol")) {
      symbols.push_back(symbol->property("symbolName").toString());
      spoken.push_back(symbol->accessibleName());
    }
    // The order of the symbols is that of the object tree, so the check asks only that the
    // fallback call is among them.
    EXPECT_THAT(symbols, ::testing::Contains("cursorarrow.motionlines"));
    EXPECT_THAT(spoken, ::testing::Contains("Fallback"));

    EXPECT_EQ(text(*shown[2], "client"), "Claude Code");
    EXPECT_EQ(text(*shown[2], "count"), "");
    EXPECT_TRUE(shownChildren<QPushButton>(*shown[2], "createFlow").empty());
    EXPECT_THAT(summaries(*shown[2]), ElementsAre("Read ~/Documents/tax"));
    auto* word = shownChildren<TintLabel>(*shown[2], "result").at(0);
    EXPECT_EQ(word->text(), "Blocked");
    EXPECT_EQ(word->color(), TintLabel::inkFor(theme.bad, theme.isDark));
    EXPECT_EQ(shownChildren<TimelineRail>(*shown[2], "rail").at(0)->dotColor(), theme.bad);

    // Each scheme gets a name of its own, so the second pass does not overwrite the first picture.
    testing::saveScreenshot(screen.backdrop, scheme == ColorScheme::dark ? "activity_dark" : "activity_light");
  }
}

}  // namespace
}  // namespace nurlo::ui
