/*
 * Drives a DeckFlowsScreen with mouse, key and accessibility events, then checks three things:
 * what is on show, what its model holds, and which calls reached the agent service. Flows come
 * from a service's workflowList, which the recording tests fill themselves, while the last two
 * tests use the flow the mock service brings. Widgets are found by object name among the visible
 * ones, usually within one row or card, since a name repeats across rows. A list changed after the
 * screen is built reaches it through a publication followed by a drain of the main queue. Expected
 * calls are plain strings such as "move f 3 2", compared in order.
 */
#include "ui/widgets/deck_flows_screen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "support/main_queue.h"
#include "ui/screens/flows_screen_model.h"
#include "ui/design/metric.h"
#include "ui/mock/mock_agent_service.h"
#include "ui/recording_agent_service.h"
#include "ui/widgets/appearance.h"
#include "ui/widgets/deck_backdrop.h"
#include "ui/widgets/line_clamp_label.h"
#include "ui/widgets/support/screenshot.h"
#include "ui/widgets/support/widget_lookup.h"

namespace nurlo::ui {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Clock = std::chrono::system_clock;
using Argument = kit::WorkflowArgumentSnapshot;

// A fixed base keeps times the same from run to run; only the offset matters to the tests, so
// at(5) is five seconds after at(0).
Clock::time_point at(int second) { return Clock::time_point(std::chrono::seconds(1'800'000'000 + second)); }

// Collects the descendants of type T with this object name that are visible relative to root,
// ordered from top to bottom. Root itself is not among them, and widgets at the same height come
// in no promised order.
template <typename T = QWidget>
std::vector<T*> shown(const QWidget& root, const char* name) {
  std::vector<T*> found;
  for (auto* child : root.findChildren<T*>(name))
    if (child->isVisibleTo(&root)) found.push_back(child);
  // Each y is mapped into root's coordinates, because a widget's own position is relative to its
  // parent and the matches may have different parents.
  std::ranges::sort(found, {}, [&](QWidget* w) { return w->mapTo(&root, QPoint(0, 0)).y(); });
  return found;
}

// Returns the match only when there is exactly one, so null stands for none as well as for
// several. With two flows listed, "mergeToggle" searched from the whole screen gives null;
// searched from one row it gives that row's control.
template <typename T = QWidget>
T* one(const QWidget& root, const char* name) {
  auto found = shown<T>(root, name);
  return found.size() == 1 ? found[0] : nullptr;
}

// Gives an empty string when no single visible label has this name, so comparing with "" holds for
// a hidden label as well as for a blank one.
QString text(const QWidget& root, const char* name) {
  if (auto* label = one<QLabel>(root, name)) return label->text();
  // Tried second, for names carried by a LineClampLabel that the QLabel search does not match.
  if (auto* label = one<LineClampLabel>(root, name)) return label->text();
  return {};
}

void click(QWidget* widget) {
  // A failed ASSERT returns from this helper only; the calling test records the failure and
  // carries on with its next line.
  ASSERT_NE(widget, nullptr);
  QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
}

// Fills the members these tests do not vary with the same values each time, leaving number,
// wording and arguments to the caller.
kit::WorkflowStepSnapshot step(int64_t number, std::string plain, std::vector<Argument> arguments = {}) {
  return {number, std::move(plain), "call", false, std::move(arguments)};
}

// Numbers run from 1 to count, so numberedSteps(2) gives "Step 1" and "Step 2", and a count of
// zero gives no steps.
std::vector<kit::WorkflowStepSnapshot> numberedSteps(int count) {
  std::vector<kit::WorkflowStepSnapshot> steps;
  for (int i = 1; i <= count; ++i) steps.push_back(step(i, "Step " + std::to_string(i)));
  return steps;
}

// Puts the screen in a shown window of fixed size so that positions and clicks are meaningful.
// Tests declare the service before the Screen, so the service is destroyed after the widget that
// was given a reference to it.
struct Screen {
  explicit Screen(kit::AgentService& service, ColorScheme scheme = ColorScheme::light)
      : widget(new DeckFlowsScreen(service, DeckTheme(scheme))) {
    backdrop.setPalette(paletteFor(scheme));
    auto* layout = new QVBoxLayout(&backdrop);
    layout->setContentsMargins(20, 20, 20, 20);
    // Adding the widget to the backdrop's layout makes the backdrop its parent, and so its owner.
    layout->addWidget(widget);
    // The stretch takes the spare height below the widget, which would otherwise go to the widget
    // itself.
    layout->addStretch(1);
    backdrop.resize(900, 1000);
    // Showing the window applies the layout; the sort by height in shown() and the click at a
    // widget's centre both rely on the resulting geometry.
    backdrop.show();
  }
  // Drains the main queue after publishing, so that updates queued there have run by the time the
  // caller checks the widgets.
  static void publish(RecordingAgentService& service) {
    service.publish();
    MainQueue::drain();
  }
  // Rows share one object name, so the flow is told by its "flowId" property. Null means no
  // visible row has that id, as when the filter hides it.
  QWidget* row(const QString& id) const {
    for (auto* row : shown(*widget, "flowRow"))
      if (row->property("flowId").toString() == id) return row;
    return nullptr;
  }
  // Steps count from 1, and a card without a "stepNumber" property would read as 0, so it cannot
  // be taken for a real step.
  QWidget* card(int number) const {
    for (auto* card : shown(*widget, "stepCard"))
      if (card->property("stepNumber").toInt() == number) return card;
    return nullptr;
  }
  // Lists the symbols from the top row down: "checkmark.circle.fill" for a chosen flow and
  // "circle" for one that is not.
  std::vector<QString> toggles() const {
    std::vector<QString> symbols;
    for (auto* toggle : shown(*widget, "mergeToggle")) symbols.push_back(toggle->property("symbolName").toString());
    return symbols;
  }
  QLineEdit* nameField() const { return one<QLineEdit>(*widget, "flowNameField"); }
  QPushButton* button(const char* name) const { return one<QPushButton>(*widget, name); }

  DeckBackdrop backdrop;
  // Deleted by the backdrop, its parent, so the struct needs no destructor.
  DeckFlowsScreen* widget;
};

TEST(DeckFlowsScreenWidget, EmptyListFilterAndStepCounts) {
  RecordingAgentService service;
  Screen screen(service);
  EXPECT_EQ(text(*screen.widget, "emptyText"), "No flows yet. Select actions on Activity and create one.");
  EXPECT_EQ(text(*screen.widget, "noSelection"), "Pick a flow, or make one from Activity.");

  // The counts cover the wording: 1 takes the singular, while 0 and 12 take the plural.
  service.workflowList = {testFlow("one", "One", numberedSteps(1)), testFlow("none", "None"),
                          testFlow("twelve", "Twelve", numberedSteps(12))};
  // The list was replaced after the screen was built, so it has to be published; tests that fill
  // the list first can skip this.
  Screen::publish(service);
  std::vector<QString> counts;
  for (auto* row : shown(*screen.widget, "flowRow")) counts.push_back(text(*row, "stepCount"));
  // Because shown() sorts by height, this also checks that rows keep the order of the service's
  // list.
  EXPECT_THAT(counts, ElementsAre("1 step", "0 steps", "12 steps"));
  EXPECT_EQ(text(*screen.widget, "emptyText"), "");

  // No Return is sent, so the filter has to work as the letters are typed. None of the three names
  // contains "zz".
  QTest::keyClicks(screen.widget->findChild<QLineEdit*>("filter"), "zz");
  EXPECT_EQ(text(*screen.widget, "emptyText"), "No flow matches zz");
  EXPECT_THAT(shown(*screen.widget, "flowRow"), IsEmpty());
}

TEST(DeckFlowsScreenWidget, ChoosingThenCombiningSelectsTheNewFlow) {
  RecordingAgentService service;
  service.workflowList = {testFlow("a", "A", numberedSteps(1)), testFlow("b", "B", numberedSteps(2))};
  // Plays the service's part in a merge: the combined flow goes in at the front, ahead of "a" and
  // "b", and the new list is published.
  service.onMerge = [&] {
    service.workflowList.insert(service.workflowList.begin(), testFlow("ba", "B + A", numberedSteps(3)));
    service.publish();
  };
  Screen screen(service);
  EXPECT_EQ(screen.button("panelAction"), nullptr);
  EXPECT_EQ(text(*screen.widget, "combineCaption"), "");

  click(one(*screen.row("b"), "mergeToggle"));
  EXPECT_EQ(text(*screen.widget, "combineCaption"), "Combine the selected flows into one.");
  // One chosen flow brings up the caption but no button; the button appears once a second flow is
  // chosen.
  EXPECT_EQ(screen.button("panelAction"), nullptr);
  click(one(*screen.row("a"), "mergeToggle"));
  ASSERT_NE(screen.button("panelAction"), nullptr);
  EXPECT_EQ(screen.button("panelAction")->text(), "Combine");
  EXPECT_THAT(screen.toggles(), ElementsAre("checkmark.circle.fill", "checkmark.circle.fill"));
  // A toggle never selects.
  EXPECT_EQ(screen.widget->model().selectedId, std::nullopt);
  EXPECT_EQ(text(*screen.widget, "noSelection"), "Pick a flow, or make one from Activity.");

  click(screen.button("panelAction"));
  // The merged flow arrives by a publication, so the queue has to run before the new selection can
  // be checked.
  MainQueue::drain();
  // The ids follow the order of choosing, not of the list: "b" was clicked first although "a"
  // stands above it.
  EXPECT_THAT(service.calls, ElementsAre("merge b a"));
  EXPECT_EQ(screen.widget->model().selectedId, "ba");
  ASSERT_NE(screen.nameField(), nullptr);
  EXPECT_EQ(screen.nameField()->text(), "B + A");
  // There are three rows now, and combining has cleared the choice, so none is checked.
  EXPECT_THAT(screen.toggles(), ElementsAre("circle", "circle", "circle"));
  EXPECT_EQ(screen.button("panelAction"), nullptr);
  EXPECT_EQ(text(*screen.widget, "combineCaption"), "");

  // Selecting a row leaves the chosen flows alone.
  click(one(*screen.row("a"), "mergeToggle"));
  click(one(*screen.row("b"), "selectFlow"));
  EXPECT_EQ(screen.widget->model().selectedId, "b");
  EXPECT_THAT(screen.widget->model().mergeIds, ElementsAre("a"));
}

// A screen reader reads the flows as the selectable items of a list, the one
// shown selected, whose Press opens it and leaves it selected; each item holds
// its merge control, a check box checked while the flow is chosen, its name
// the same either way.
TEST(DeckFlowsScreenWidget, AScreenReaderReadsTheFlowsAsAListAndEachMergeControlAsACheckBox) {
  RecordingAgentService service;
  service.workflowList = {testFlow("f", "Morning"), testFlow("g", "Evening")};
  Screen screen(service);
  // Qt keeps and owns the interfaces it returns here, so the test must not delete them.
  auto accessible = [](QObject* object) { return QAccessible::queryAccessibleInterface(object); };
  // Both helpers look the row up at each call, so they do not depend on a widget found before an
  // update.
  auto select = [&](const char* id) { return one<QAbstractButton>(*screen.row(id), "selectFlow"); };
  auto toggle = [&](const char* id) { return one<QAbstractButton>(*screen.row(id), "mergeToggle"); };
  QAccessibleInterface* list = accessible(screen.widget->findChild<QWidget*>("flowList"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::List);
  ASSERT_EQ(list->childCount(), 2);
  for (int i = 0; i < 2; ++i) {
    QAccessibleInterface* item = list->child(i);
    EXPECT_EQ(item->object(), select(i == 0 ? "f" : "g"));
    EXPECT_EQ(item->role(), QAccessible::ListItem);
    // A screen reader walks the tree both ways, so child, parent and index must agree with one
    // another.
    EXPECT_EQ(item->parent()->object(), list->object());
    EXPECT_EQ(list->indexOfChild(item), i);
    EXPECT_TRUE(item->state().selectable);
    // The row's button must not pass for a check box: it offers neither a checkable state nor a
    // toggle action, which belong to the merge control inside it.
    EXPECT_FALSE(item->state().checkable);
    ASSERT_EQ(item->childCount(), 1);
    EXPECT_EQ(item->child(0)->object(), toggle(i == 0 ? "f" : "g"));
    EXPECT_EQ(item->child(0)->parent()->object(), item->object());
    EXPECT_FALSE(item->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
  }
  EXPECT_EQ(accessible(select("g"))->text(QAccessible::Name), "Evening");

  const QString press = QAccessibleActionInterface::pressAction();
  for (int time = 0; time < 2; ++time) {  // a second Press leaves it selected
    ASSERT_TRUE(testing::doAccessibleAction(*select("g"), press));
    // Handles events until the condition holds or two seconds pass. On the second round "g" is
    // already selected, so this returns at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen.widget->model().selectedId == "g"; }, 2000));
    // Gives the second Press time to take effect; without the pause, a press that cleared the
    // selection later could go unnoticed by the checks below.
    QTest::qWait(150);
    EXPECT_TRUE(accessible(select("g"))->state().selected);
    EXPECT_FALSE(accessible(select("f"))->state().selected);
    EXPECT_FALSE(accessible(select("g"))->state().checked);
  }
  ASSERT_NE(screen.nameField(), nullptr);
  EXPECT_EQ(screen.nameField()->text(), "Evening");

  QAccessibleInterface* merge = accessible(toggle("f"));
  EXPECT_EQ(merge->role(), QAccessible::CheckBox);
  EXPECT_TRUE(merge->state().checkable);
  EXPECT_FALSE(merge->state().checked);
  ASSERT_TRUE(testing::doAccessibleAction(*toggle("f"), QAccessibleActionInterface::toggleAction()));
  // The action may take effect only once events are handled, so the model is polled rather than
  // read straight away.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !screen.widget->model().mergeIds.empty(); }, 2000));
  EXPECT_THAT(screen.widget->model().mergeIds, ElementsAre("f"));
  EXPECT_TRUE(accessible(toggle("f"))->state().checked);
  EXPECT_EQ(accessible(toggle("f"))->text(QAccessible::Name), "Choose to combine: Morning");
  // Choosing "f" for a merge leaves "g" selected, since the two states are separate.
  EXPECT_EQ(screen.widget->model().selectedId, "g");
}

TEST(DeckFlowsScreenWidget, RunRenameAndDeleteFromTheDetail) {
  RecordingAgentService service;
  service.workflowList = {testFlow("f", "Morning", numberedSteps(7), at(0)), testFlow("g", "Evening")};
  Screen screen(service);
  click(one(*screen.row("f"), "selectFlow"));
  EXPECT_EQ(text(*screen.widget, "detailStepCount"), "7 steps");
  EXPECT_EQ(text(*screen.widget, "outcome"), "Last run worked");
  EXPECT_EQ(text(*screen.widget, "resultLine"), "done");
  EXPECT_EQ(shown(*screen.widget, "stepCard").size(), 7u);

  // The button stays disabled until a publication brings a different run time. The same list
  // published again, still with at(0), changes nothing; replacing it with at(5) ends the run.
  click(screen.button("run"));
  EXPECT_THAT(service.calls, ElementsAre("run f"));
  EXPECT_EQ(screen.button("run")->text(), QString::fromUtf8("Running\u2026"));
  EXPECT_FALSE(screen.button("run")->isEnabled());
  Screen::publish(service);  // nothing new yet
  EXPECT_FALSE(screen.button("run")->isEnabled());
  // Name and steps are the same as before, so the later time alone has to bring the button back.
  service.workflowList[0] = testFlow("f", "Morning", numberedSteps(7), at(5));
  Screen::publish(service);
  EXPECT_EQ(screen.button("run")->text(), "Run");
  EXPECT_TRUE(screen.button("run")->isEnabled());

  // Return renames with the trimmed name and leaves the field as typed; a
  // blank name renames nothing and shows the stored name again.
  service.calls.clear();
  QLineEdit* name = screen.nameField();
  name->selectAll();
  QTest::keyClicks(name, "  Early  ");
  QTest::keyClick(name, Qt::Key_Return);
  // The recorded call puts the name in brackets, which makes the trimming visible: "  Early  " is
  // sent as "Early".
  EXPECT_THAT(service.calls, ElementsAre("rename f [Early]"));
  EXPECT_EQ(name->text(), "  Early  ");
  name->selectAll();
  QTest::keyClicks(name, "   ");
  QTest::keyClick(name, Qt::Key_Return);
  // Still the single earlier call, so the blank name sent nothing. The field goes back to
  // "Morning" because the list still holds that name.
  EXPECT_THAT(service.calls, ElementsAre("rename f [Early]"));
  EXPECT_EQ(name->text(), "Morning");

  // Delete flow: no question, the selection and the chosen flows cleared.
  service.calls.clear();
  click(one(*screen.row("f"), "mergeToggle"));
  click(one(*screen.row("g"), "mergeToggle"));
  // The selection is dropped on the click itself, with no publication needed. Of the chosen "f"
  // and "g", only the deleted "f" leaves the choice.
  click(screen.button("deleteFlow"));
  EXPECT_THAT(service.calls, ElementsAre("delete f"));
  EXPECT_EQ(screen.widget->model().selectedId, std::nullopt);
  EXPECT_THAT(screen.widget->model().mergeIds, ElementsAre("g"));
  EXPECT_EQ(text(*screen.widget, "noSelection"), "Pick a flow, or make one from Activity.");
}

// Any client may name a flow: what shows as nothing or turns the text
// around shows as the card's mark in the row, to a screen reader and in the
// name field; a name left as shown renames nothing.
TEST(DeckFlowsScreenWidget, AFlowsHiddenCharactersShowAsMarksWhereverItsNameShows) {
  const std::pair<std::string, std::string> names[] = {
      {"Tidy \u202Etxt.exe\u202C done", "Tidy \u27E8U+202E\u27E9txt.exe\u27E8U+202C\u27E9 done"},
      {"Send\u200B\u200B\u200Breport\uFEFF",
       "Send\u27E8U+200B\u27E9\u27E8U+200B\u27E9\u27E8U+200B\u27E9report\u27E8U+FEFF\u27E9"},
      {"Weekly\rreport", "Weekly\u27E8U+000D\u27E9report"},
  };
  RecordingAgentService service;
  for (size_t i = 0; i < std::size(names); ++i) {
    service.workflowList.push_back(testFlow("f" + std::to_string(i), names[i].first, numberedSteps(1)));
  }
  Screen screen(service);
  for (size_t i = 0; i < std::size(names); ++i) {
    const std::string& shownName = names[i].second;
    SCOPED_TRACE(names[i].second);
    QWidget* row = screen.row(QString::fromStdString("f" + std::to_string(i)));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(text(*row, "flowName").toStdString(), shownName);
    auto* select = one<QAbstractButton>(*row, "selectFlow");
    EXPECT_EQ(select->accessibleName().toStdString(), shownName);
    EXPECT_EQ(one(*row, "mergeToggle")->accessibleName().toStdString(), "Choose to combine: " + shownName);
    click(select);
    // The field holds the marked text, which differs from the stored name. Return must still count
    // it as unchanged, or opening a flow and pressing Return would write the marks into its name.
    EXPECT_EQ(screen.nameField()->text().toStdString(), shownName);
    QTest::keyClick(screen.nameField(), Qt::Key_Return);
  }
  EXPECT_THAT(service.calls, IsEmpty());
  // A name the user changes is stored as they read it.
  screen.nameField()->end(false);
  // The last flow of the loop, "f2", is still selected, and the cursor is at the end of its name.
  QTest::keyClicks(screen.nameField(), "s");
  QTest::keyClick(screen.nameField(), Qt::Key_Return);
  // Once edited, the marks are stored as ordinary characters: the carriage return is replaced by
  // the visible text U+000D in its brackets, and "s" follows "report".
  EXPECT_THAT(service.calls, ElementsAre("rename f2 [" + names[2].second + "s]"));
}

// Any client may name a flow as long as it likes: the row, a screen reader
// and the name field show the name's start, cut with an ellipsis before a
// character it would split, so a name of megabytes, of one letter under
// thousands of combining marks or of wide letters costs what a short one
// does; a name left as shown renames nothing.
TEST(DeckFlowsScreenWidget, AFlowsNameShowsItsStartWhereverItShows) {
  const std::string names[] = {
      std::string(3'900'000, 'N'),
      [] {
        // One letter to the eye, yet 60,001 bytes, so a limit that counted only visible letters
        // would not shorten it.
        std::string stacked = "a";
        for (int mark = 0; mark < 30'000; ++mark) stacked += "\u0301";
        return stacked;
      }(),
      [] {
        std::string wide;
        for (int letter = 0; letter < 2'000; ++letter) wide += "\uFF37";
        return wide;
      }(),
      [] {
        // Each of these three-byte characters shows as a mark of twelve bytes, so the shown text
        // grows to four times the stored length unless it is cut.
        std::string hidden = "Tidy ";
        for (int mark = 0; mark < 5'000; ++mark) hidden += "\u202E";
        return hidden;
      }(),
      "x" + [] {
        // The leading "x" puts the two-byte letters at odd offsets, so a cut after any even number
        // of bytes would split one. At 4,001 bytes this is the shortest name here, and it must
        // still be cut.
        std::string wide;
        for (int letter = 0; letter < 2'000; ++letter) wide += "\u00E9";  // two bytes each, from the second byte on
        return wide;
      }(),
  };
  RecordingAgentService service;
  for (size_t i = 0; i < std::size(names); ++i) {
    service.workflowList.push_back(testFlow("f" + std::to_string(i), names[i], numberedSteps(1)));
  }
  Screen screen(service);
  for (size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(i);
    // The expected text comes from the model's own function, so its properties are checked first
    // and then each place is compared with it.
    const std::string shownName = FlowsScreenModel::shownName(names[i]);
    EXPECT_LT(shownName.size(), 4096u);
    EXPECT_TRUE(shownName.ends_with("\u2026"));
    // Compares four bytes only, because marks replace the stored characters of the fourth name
    // right after "Tidy ".
    EXPECT_TRUE(names[i].starts_with(shownName.substr(0, 4)));
    // A split UTF-8 sequence decodes to a replacement character, so the text would not come back
    // the same from QString.
    EXPECT_TRUE(QString::fromStdString(shownName).toStdString() == shownName) << "a character was split";
    QWidget* row = screen.row(QString::fromStdString("f" + std::to_string(i)));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(text(*row, "flowName").toStdString(), shownName);
    auto* select = one<QAbstractButton>(*row, "selectFlow");
    EXPECT_EQ(select->accessibleName().toStdString(), shownName);
    click(select);
    EXPECT_EQ(screen.nameField()->text().toStdString(), shownName);
    // Return on the cut name must send nothing, or the full stored name would be lost to its
    // shortened form.
    QTest::keyClick(screen.nameField(), Qt::Key_Return);
  }
  EXPECT_THAT(service.calls, IsEmpty());
}

TEST(DeckFlowsScreenWidget, StepCardsArrowsExpandingAndFields) {
  RecordingAgentService service;
  // One step for each case: arguments that are all kept off the card, one hidden beside one
  // editable, and a redacted value, marked by the true flag.
  service.workflowList = {testFlow(
      "f", "Chores",
      {step(1, "Press Send", {{"windowId", "12", false}, {"elementId", "4", false}, {"AXRole", "AXButton", false}}),
       step(2, "Find Reply", {{"role", "AXButton", false}, {"roleName", "button", false}}),
       step(3, "Type a secret", {{"text", "[redacted 12]", true}})})};
  Screen screen(service);
  click(one(*screen.row("f"), "selectFlow"));

  // Arrows: the first up and the last down are disabled and dimmed.
  struct Arrow {
    int card;
    const char* name;
    bool enabled;
  };
  for (const Arrow& arrow : {Arrow{1, "moveUp", false}, Arrow{1, "moveDown", true}, Arrow{3, "moveUp", true},
                             Arrow{3, "moveDown", false}, Arrow{1, "deleteStep", true}}) {
    auto* button = one<QPushButton>(*screen.card(arrow.card), arrow.name);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->isEnabled(), arrow.enabled) << arrow.card << arrow.name;
    EXPECT_DOUBLE_EQ(button->property("opacity").toDouble(), arrow.enabled ? 1 : 0.22) << arrow.card << arrow.name;
  }
  // A move names the flow, the step's number and its target. Both clicks aim at 2, and the cards
  // keep their numbers in between because the service's list does not change.
  click(one(*screen.card(3), "moveUp"));
  click(one(*screen.card(1), "moveDown"));
  EXPECT_THAT(service.calls, ElementsAre("move f 3 2", "move f 1 2"));

  // Machine arguments only: no chevron, not a button.
  EXPECT_EQ(one(*screen.card(1), "chevron"), nullptr);
  EXPECT_FALSE(one(*screen.card(1), "recipeLine")->property("isButton").toBool());
  click(one(*screen.card(1), "recipeLine"));
  EXPECT_THAT(shown(*screen.card(1), "argumentField"), IsEmpty());

  // "role" is hidden, "roleName" editable. The chevron is read out as the
  // line's help reads, collapsed and expanded.
  EXPECT_EQ(one(*screen.card(2), "recipeLine")->toolTip(), "Edit this step");
  EXPECT_EQ(one(*screen.card(2), "chevron")->accessibleName(), "Edit this step");
  click(one(*screen.card(2), "recipeLine"));
  std::vector<QString> labels;
  for (auto* label : shown<QLabel>(*screen.card(2), "argumentLabel")) labels.push_back(label->text());
  // The label is made from the argument's name, with "roleName" split into words; "role" gets no
  // field even though the card is expanded.
  EXPECT_THAT(labels, ElementsAre("Role Name"));
  EXPECT_EQ(one(*screen.card(2), "chevron")->property("symbolName").toString(), "chevron.up");
  EXPECT_EQ(one(*screen.card(2), "recipeLine")->toolTip(), "Hide details");
  EXPECT_EQ(one(*screen.card(2), "chevron")->accessibleName(), "Hide details");

  // A redacted text: "Hidden", an empty field that says why, the warning
  // until stored, and what is typed shown as typed.
  EXPECT_EQ(text(*screen.card(3), "stepSummary"), "Hidden");
  click(one(*screen.card(3), "recipeLine"));
  auto* secret = one<QLineEdit>(*screen.card(3), "argumentEdit");
  ASSERT_NE(secret, nullptr);
  // The stored placeholder text must not appear as the value, where it could be taken for
  // something to edit and send back.
  EXPECT_EQ(secret->text(), "");
  EXPECT_EQ(secret->placeholderText(), "hidden when recorded");
  EXPECT_EQ(secret->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(text(*screen.card(3), "argumentWarning"),
            "That argument was redacted at recording time. The new value is stored in plain text in the workflow "
            "file.");
  secret->selectAll();
  QTest::keyClicks(secret, "hunter2");
  // Drops the two moves recorded above, so that only the argument call is compared.
  service.calls.clear();
  QTest::keyClick(secret, Qt::Key_Return);
  EXPECT_THAT(service.calls, ElementsAre("argument f 3 text [hunter2]"));
  EXPECT_EQ(text(*screen.card(3), "argumentWarning"), "");
  // This service stores nothing: the field shows the stored, hidden value
  // again rather than a text that would not run.
  EXPECT_EQ(secret->displayText(), "");
}

TEST(DeckFlowsScreenWidget, DraftsFocusAndExpandedCardsSurviveAPublication) {
  RecordingAgentService service;
  service.workflowList = {testFlow("f", "Site", {step(1, "Open the site", {{"url", "https://a.example", false}}),
                                                  step(2, "Wait", {{"timeout", "5", false}})})};
  Screen screen(service);
  screen.backdrop.activateWindow();
  // A widget reports focus only while its window is active, so the focus check below needs the
  // window activated first.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&screen.backdrop));
  click(one(*screen.row("f"), "selectFlow"));
  click(one(*screen.card(1), "recipeLine"));
  auto* field = one<QLineEdit>(*screen.card(1), "argumentEdit");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(), "https://a.example");
  EXPECT_EQ(text(*screen.card(1), "argumentLabel"), "Website");
  field->setFocus();
  // Typed without Return, so "/b" is a draft that the service has not been sent.
  QTest::keyClicks(field, "/b");
  QWidget* card = screen.card(1);

  // Another step changes and the name changes elsewhere.
  service.workflowList = {testFlow("f", "Site renamed", {step(1, "Open the site", {{"url", "https://a.example", false}}),
                                                          step(2, "Wait", {{"timeout", "9", false}})})};
  Screen::publish(service);
  // The same card and field objects must survive the update; rebuilding them would lose the
  // cursor, the focus and the draft.
  EXPECT_EQ(screen.card(1), card);
  EXPECT_EQ(one<QLineEdit>(*screen.card(1), "argumentEdit"), field);
  // Only step 2's timeout and the flow's name changed, so the draft in step 1 stays.
  EXPECT_EQ(field->text(), "https://a.example/b");
  EXPECT_TRUE(field->hasFocus());
  EXPECT_EQ(screen.nameField()->text(), "Site");  // the draft name stays as it was
  EXPECT_EQ(text(*screen.row("f"), "flowName"), "Site renamed");

  // A stored change of the value itself replaces the draft.
  service.workflowList = {testFlow("f", "Site renamed", {step(1, "Open the site", {{"url", "https://c.example", false}}),
                                                          step(2, "Wait", {{"timeout", "9", false}})})};
  Screen::publish(service);
  // Here the stored url itself differs from the one the draft began with, so the stored value wins
  // and "/b" is gone.
  EXPECT_EQ(field->text(), "https://c.example");
}

// The preview service's flow, as the screenshots show it.
// The small controls of Flows are still targets a pointer can hit: at least
// the kit's smallest side, whatever they draw.
TEST(DeckFlowsScreenWidget, SmallControlsAreAtLeastTheKitsTarget) {
  MockAgentService service(kit::AgentStatus::ready);
  Screen screen(service);
  QWidget* row = screen.row("yahoo-finance-portfolio");
  ASSERT_NE(row, nullptr);
  click(one(*row, "selectFlow"));
  for (const char* name : {"mergeToggle", "deleteFlow", "moveUp", "moveDown", "deleteStep"}) {
    const auto found = shown(*screen.widget, name);
    // Without this check a name that matched nothing would pass, as the loop below would have no
    // control to measure.
    ASSERT_FALSE(found.empty()) << name;
    // Covers each visible control of that name, so the arrows of all cards are measured, disabled
    // ones included.
    for (QWidget* control : found) {
      EXPECT_GE(control->width(), Metric::minTarget) << name;
      EXPECT_GE(control->height(), Metric::minTarget) << name;
    }
  }
}

TEST(DeckFlowsScreenWidget, PreviewFlowInBothAppearances) {
  for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
    // A new service and screen for each scheme, so no selection or expanded card carries over from
    // the light round to the dark one.
    MockAgentService service(kit::AgentStatus::ready);
    Screen screen(service, scheme);
    QWidget* row = screen.row("yahoo-finance-portfolio");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(text(*row, "flowName"), "Check Yahoo Finance portfolio");
    click(one(*row, "selectFlow"));
    // The argument label checked below is visible only while its card is expanded.
    click(one(*screen.card(3), "recipeLine"));

    EXPECT_EQ(screen.nameField()->text(), "Check Yahoo Finance portfolio");
    EXPECT_EQ(text(*screen.widget, "detailStepCount") + QString::fromUtf8(" \u00b7 ") + text(*screen.widget, "outcome"),
              QString::fromUtf8("7 steps \u00b7 Last run worked"));
    // Twelve characters cover "My Holdings " with its trailing space; the rest of the result is
    // left unchecked.
    EXPECT_EQ(text(*screen.widget, "resultLine").left(12), QString::fromUtf8("My Holdings "));
    EXPECT_EQ(screen.button("run")->text(), "Run");
    EXPECT_NE(screen.button("deleteFlow"), nullptr);
    EXPECT_EQ(shown(*screen.widget, "stepCard").size(), 7u);
    EXPECT_EQ(text(*screen.card(1), "stepSummary"), "Google Chrome");
    EXPECT_EQ(text(*screen.card(3), "argumentLabel"), "Website");
    // With seven steps, the ends are card 1 for up and card 7 for down, and both are dimmed.
    EXPECT_DOUBLE_EQ(one(*screen.card(1), "moveUp")->property("opacity").toDouble(), 0.22);
    EXPECT_DOUBLE_EQ(one(*screen.card(7), "moveDown")->property("opacity").toDouble(), 0.22);

    // Taken last, so the picture shows the flow selected and card 3 expanded, under a separate
    // name for each scheme.
    testing::saveScreenshot(screen.backdrop, scheme == ColorScheme::dark ? "flows_dark" : "flows_light");
  }
}

}  // namespace
}  // namespace nurlo::ui
