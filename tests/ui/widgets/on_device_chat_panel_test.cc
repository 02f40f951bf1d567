#include "ui/widgets/on_device_chat_panel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <ctime>

#include "support/main_queue.h"
#include "testing/fake_chat_service.h"
#include "testing/manual_animation_clock.h"
#include "ui/widgets/chat_message_view.h"
#include "ui/widgets/appearance.h"
#include "ui/widgets/focus_order.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/support/screenshot.h"
#include "ui/widgets/support/widget_lookup.h"

namespace nurlo::ui {
namespace {

using ::testing::ElementsAre;
using testing::FakeChatService;
using Role = kit::OnDeviceChatMessage::Role;

QAbstractButton* button(const QWidget& root, const char* name) { return root.findChild<QAbstractButton*>(name); }
QString labelText(const QWidget& root, const char* name) {
  auto* label = root.findChild<QLabel*>(name);
  return label != nullptr ? label->text() : QString();
}
bool shown(const QWidget* widget) { return widget != nullptr && widget->isVisible(); }
// What a message's bubble lays out.
QString bubbleText(const QWidget* bubble) {
  if (auto* label = qobject_cast<const QLabel*>(bubble)) return label->text();
  if (auto* text = qobject_cast<const QTextEdit*>(bubble)) return text->toPlainText();
  return {};
}
double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Panel {
  explicit Panel(FakeChatService& service, ColorScheme scheme = ColorScheme::light, bool closable = true)
      : widget(service, DeckTheme(scheme), closable ? std::function<void()>([this] { ++closes; }) : nullptr, &clock) {
    widget.setPalette(paletteFor(scheme));
    widget.resize(420, 520);
    widget.show();
  }
  testing::ManualAnimationClock clock;
  int closes = 0;
  OnDeviceChatPanel widget;
};

TEST(OnDeviceChatPanelWidget, ConversationWithBubblesOnTheirSidesAndTheWorkingRow) {
  for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
    FakeChatService service;
    service.addMessage(Role::user, "Open Notes and write a note about today's weather");
    service.addMessage(Role::assistant, "Notes is open. I wrote \"Weather\" with what Safari showed.");
    service.addMessage(Role::user, "Thanks");
    service.busy = true;
    Panel panel(service, scheme);
    QTest::qWait(0);

    EXPECT_EQ(labelText(panel.widget, "caption"), "Working");
    auto users = panel.widget.findChildren<QTextEdit*>("userBubble");
    auto replies = panel.widget.findChildren<QTextEdit*>("assistantBubble");
    ASSERT_EQ(users.size(), 2);
    ASSERT_EQ(replies.size(), 1);
    const int middle = panel.widget.width() / 2;
    EXPECT_GT(users[0]->mapTo(&panel.widget, QPoint(users[0]->width(), 0)).x(), middle);
    EXPECT_LT(replies[0]->mapTo(&panel.widget, QPoint(0, 0)).x(), middle);
    EXPECT_EQ(bubbleText(replies[0]), "Notes is open. I wrote \"Weather\" with what Safari showed.");
    auto* working = panel.widget.findChild<QLabel*>("working");
    ASSERT_TRUE(shown(working));
    EXPECT_EQ(working->text(), QString::fromUtf8("Working\u2026"));
    EXPECT_GT(working->mapTo(&panel.widget, QPoint(0, 0)).y(), users[1]->mapTo(&panel.widget, QPoint(0, 0)).y());
    EXPECT_FALSE(button(panel.widget, "send")->isEnabled());
    testing::saveScreenshot(panel.widget, scheme == ColorScheme::dark ? "chat_panel_dark" : "chat_panel_light");
  }
}

TEST(OnDeviceChatPanelWidget, ALongReplyWrapsAtThePanelsWidthAndThePanelIsOpaque) {
  FakeChatService service;
  service.addMessage(Role::user, "Hi");
  service.addMessage(Role::assistant,
                     "Mail is open and a new note is ready in Notes. I named it Groceries and put today's date in "
                     "the first line, so you can start typing.");
  Panel panel(service);
  QTest::qWait(0);
  auto* reply = panel.widget.findChild<QTextEdit*>("assistantBubble");
  ASSERT_TRUE(reply);
  // The bubble's row is the conversation's width less its margins, and keeps
  // 80 of it beside the bubble.
  const QWidget* line = reply->parentWidget();
  EXPECT_GE(line->width(), panel.widget.width() - 2 * 16 - 20);
  EXPECT_GE(reply->width(), line->width() - 80 - 2) << reply->width();
  EXPECT_GE(reply->height(), reply->heightForWidth(reply->width()));
  // Nothing under the panel shows through it.
  EXPECT_TRUE(panel.widget.autoFillBackground());
  EXPECT_EQ(panel.widget.palette().color(panel.widget.backgroundRole()).alpha(), 255);
}

TEST(OnDeviceChatPanelWidget, UnavailableShowsTheStatusAndOpenSettingsWithoutAComposer) {
  for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
    FakeChatService service;
    service.available = false;
    service.statusLine = "Turn on Apple Intelligence in System Settings.";
    Panel panel(service, scheme);
    EXPECT_EQ(labelText(panel.widget, "caption"), "Turn on Apple Intelligence in System Settings.");
    EXPECT_EQ(labelText(panel.widget, "emptyLine"), "Turn on Apple Intelligence in System Settings.");
    EXPECT_FALSE(shown(panel.widget.findChild<QLabel*>("emptyHint")));
    EXPECT_FALSE(shown(panel.widget.findChild<QLineEdit*>("composerField")));
    EXPECT_FALSE(shown(button(panel.widget, "copy")));
    button(panel.widget, "openSettings")->click();
    EXPECT_THAT(service.configured, ElementsAre("apple-intelligence"));
    testing::saveScreenshot(panel.widget,
                            scheme == ColorScheme::dark ? "chat_panel_unavailable_dark" : "chat_panel_unavailable_light");
  }
}

TEST(OnDeviceChatPanelWidget, TheComposerSendsTrimmedTextOnReturnAndSend) {
  FakeChatService service;
  Panel panel(service);
  EXPECT_EQ(labelText(panel.widget, "caption"), "Stays on this computer");
  EXPECT_EQ(labelText(panel.widget, "emptyLine"), "Tell this Mac what to do.");
  EXPECT_EQ(labelText(panel.widget, "emptyHint"), "Open Mail, take a screenshot, write a note.");
  EXPECT_FALSE(button(panel.widget, "copy")->isEnabled());
  auto* field = panel.widget.findChild<QLineEdit*>("composerField");
  ASSERT_NE(field, nullptr);

  QTest::keyClicks(field, "   ");
  EXPECT_FALSE(button(panel.widget, "send")->isEnabled());
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_TRUE(service.sent.empty());
  EXPECT_EQ(field->text(), "   ");

  field->clear();
  QTest::keyClicks(field, "  Open Notes ");
  EXPECT_TRUE(button(panel.widget, "send")->isEnabled());
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_THAT(service.sent, ElementsAre("Open Notes"));
  EXPECT_EQ(field->text(), "");

  service.busy = true;
  service.announce();
  MainQueue::drain();
  QTest::keyClicks(field, "Open Safari");
  EXPECT_FALSE(button(panel.widget, "send")->isEnabled());
  QTest::keyClick(field, Qt::Key_Return);  // still handed over; the assistant drops it
  EXPECT_THAT(service.sent, ElementsAre("Open Notes", "Open Safari"));

  service.busy = false;
  service.announce();
  MainQueue::drain();
  QTest::keyClicks(field, "Open Mail");
  button(panel.widget, "send")->click();
  EXPECT_THAT(service.sent, ElementsAre("Open Notes", "Open Safari", "Open Mail"));
}

// The field holds 32,767 characters, as Qt's line edit does: a longer
// paste is cut there, and the composer says so while the draft is that
// long, so what is sent is never less than was pasted without a word.
TEST(OnDeviceChatPanelWidget, TheComposerSaysWhereItCutALongPaste) {
  FakeChatService service;
  Panel panel(service);
  auto* field = panel.widget.findChild<QLineEdit*>("composerField");
  ASSERT_NE(field, nullptr);
  EXPECT_FALSE(shown(panel.widget.findChild<QLabel*>("draftCut")));
  QApplication::clipboard()->setText(QString(900000, 'w'));
  field->paste();
  EXPECT_EQ(field->text().size(), 32767);
  ASSERT_TRUE(shown(panel.widget.findChild<QLabel*>("draftCut")));
  EXPECT_EQ(labelText(panel.widget, "draftCut"), "A message holds at most 32,767 characters, so this one ends there.");
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_EQ(service.sent.size(), 1u);
  EXPECT_EQ(service.sent[0], std::string(32767, 'w'));
  EXPECT_FALSE(shown(panel.widget.findChild<QLabel*>("draftCut"))) << "the sent draft's note stays";
}

TEST(OnDeviceChatPanelWidget, CopyPutsTheTranscriptOnTheClipboardAndReadsCopiedFor1400Ms) {
  FakeChatService service;
  service.addMessage(Role::user, "a");
  service.addMessage(Role::assistant, "b");
  Panel panel(service);
  EXPECT_EQ(labelText(panel.widget, "caption"), "2 messages");
  auto* copy = button(panel.widget, "copy");
  copy->click();
  EXPECT_EQ(QApplication::clipboard()->text(), "You: a\n\nMac: b");
  EXPECT_EQ(copy->text(), "Copied");
  panel.clock.advance(1.0);
  copy->click();
  panel.clock.advance(0.39);
  EXPECT_EQ(copy->text(), "Copied");
  panel.clock.advance(0.02);
  EXPECT_EQ(copy->text(), "Copy");
}

TEST(OnDeviceChatPanelWidget, EscapeAndCloseCallTheHostsAction) {
  FakeChatService service;
  Panel panel(service);
  QTest::keyClick(panel.widget.findChild<QLineEdit*>("composerField"), Qt::Key_Escape);
  EXPECT_EQ(panel.closes, 1);
  button(panel.widget, "close")->click();
  EXPECT_EQ(panel.closes, 2);

  Panel bare(service, ColorScheme::light, false);
  EXPECT_EQ(button(bare.widget, "close"), nullptr);
  QTest::keyClick(bare.widget.findChild<QLineEdit*>("composerField"), Qt::Key_Escape);
}

TEST(OnDeviceChatPanelWidget, FollowsTheServiceWhenItAnnouncesAChange) {
  FakeChatService service;
  Panel panel(service);
  service.addMessage(Role::user, "Open Notes");
  service.busy = true;
  service.announce();
  MainQueue::drain();
  EXPECT_EQ(panel.widget.findChildren<QTextEdit*>("userBubble").size(), 1);
  EXPECT_TRUE(shown(panel.widget.findChild<QLabel*>("working")));
  EXPECT_FALSE(shown(panel.widget.findChild<QWidget*>("emptyState")));
}

// The conversation only grows: a new message adds its own row, and the rows
// before it stay the views they were, with the part each shows, one under
// another whatever a row's part takes; a conversation that is not the one
// shown (another's messages) is shown anew.
// The messages' views, top to bottom.
std::vector<ChatMessageView*> messageViews(const QWidget& panel) {
  std::vector<ChatMessageView*> views;
  for (auto* widget : panel.findChildren<QWidget*>()) {
    if (auto* view = dynamic_cast<ChatMessageView*>(widget); view != nullptr && view->isVisibleTo(&panel)) {
      views.push_back(view);
    }
  }
  std::ranges::sort(views, {}, [&](QWidget* view) { return view->mapTo(&panel, QPoint(0, 0)).y(); });
  return views;
}

TEST(OnDeviceChatPanelWidget, ANewMessageAddsItsRowAndLeavesTheOthersAsTheyAre) {
  FakeChatService service;
  service.addMessage(Role::assistant, std::string(9000, 'w'));
  for (int i = 1; i < 40; ++i) service.addMessage(i % 2 ? Role::user : Role::assistant, "message " + std::to_string(i));
  Panel panel(service);
  QTest::qWait(0);
  const std::vector<ChatMessageView*> before = messageViews(panel.widget);
  ASSERT_EQ(before.size(), 40u);
  button(*before[0], "Later part")->click();

  service.addMessage(Role::user, "one more");
  service.addMessage(Role::assistant, "and its reply");
  service.announce();
  MainQueue::drain();
  QTest::qWait(0);
  const std::vector<ChatMessageView*> after = messageViews(panel.widget);
  ASSERT_EQ(after.size(), 42u);
  for (size_t i = 0; i < 40; ++i) EXPECT_EQ(after[i], before[i]) << "row " << i;
  EXPECT_EQ(labelText(*after[0], "messagePart"), "Characters 4,001 to 8,000 of 9,000");
  EXPECT_EQ(bubbleText(after[41]->bubble()), "and its reply");
  for (size_t i = 1; i < after.size(); ++i) {
    const int top = after[i]->mapTo(&panel.widget, QPoint(0, 0)).y();
    const int above = after[i - 1]->mapTo(&panel.widget, QPoint(0, after[i - 1]->height())).y();
    EXPECT_GE(top, above + 8) << "row " << i << " lies over the one before it";
    EXPECT_EQ(after[i]->height(), after[i]->heightForWidth(after[i]->width())) << "row " << i;
  }

  service.messages.clear();
  service.addMessage(Role::user, "another conversation");
  service.announce();
  MainQueue::drain();
  QTest::qWait(0);
  const std::vector<ChatMessageView*> anew = messageViews(panel.widget);
  ASSERT_EQ(anew.size(), 1u);
  EXPECT_EQ(bubbleText(anew[0]->bubble()), "another conversation");
}

// A conversation of 2,000 messages shown anew builds the rows of its end
// only, and those before them a block at a time as the view nears the top,
// the rows in view staying where they were; a view that follows the newest
// message keeps a bounded number of rows. So opening the chat costs what it
// shows, however long the conversation.
TEST(OnDeviceChatPanelWidget, ALongConversationBuildsTheRowsItShows) {
  FakeChatService service;
  for (int i = 0; i < 2000; ++i) service.addMessage(i % 2 ? Role::assistant : Role::user, "message " + std::to_string(i));
  Panel panel(service);
  auto* scroll = panel.widget.findChild<QScrollArea*>("conversation");
  QScrollBar* bar = scroll->verticalScrollBar();
  // Until the layout is done: the range no longer changes.
  auto settled = [&] {
    for (int turns = 0, last = -1; turns < 50 && last != bar->maximum(); ++turns) {
      last = bar->maximum();
      QTest::qWait(10);
    }
  };
  settled();
  auto texts = [&] {
    std::vector<std::string> shown;
    for (ChatMessageView* view : messageViews(panel.widget)) shown.push_back(bubbleText(view->bubble()).toStdString());
    return shown;
  };
  // In order, one row per message, ending with the last.
  auto consecutive = [&](const std::vector<std::string>& shown) {
    const int from = std::stoi(shown.front().substr(8));
    for (size_t i = 0; i < shown.size(); ++i) {
      if (shown[i] != "message " + std::to_string(from + static_cast<int>(i))) return false;
    }
    return shown.back() == "message 1999";
  };
  std::vector<std::string> shown = texts();
  ASSERT_FALSE(shown.empty());
  EXPECT_LE(shown.size(), 64u) << "rows built on opening";
  EXPECT_TRUE(consecutive(shown));
  auto inView = [&](QWidget* row) {
    const QRect shown(row->mapTo(scroll->viewport(), QPoint(0, 0)), row->size());
    return scroll->viewport()->rect().contains(shown);
  };
  EXPECT_TRUE(inView(messageViews(panel.widget).back())) << "the newest message in view";

  // Each time the view reaches the top, the block above comes, and the row
  // that was first lies where the view showed it at the top, at once (before
  // anything is drawn) and once laid out; Tab goes through the rows in the
  // order they are read.
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    ChatMessageView* top = messageViews(panel.widget).front();
    const int atTop = top->mapTo(scroll->widget(), QPoint(0, 0)).y();
    bar->setValue(0);
    EXPECT_EQ(top->mapTo(scroll->viewport(), QPoint(0, 0)).y(), atTop) << "the row in view moved";
    settled();
    EXPECT_EQ(top->mapTo(scroll->viewport(), QPoint(0, 0)).y(), atTop) << "the row in view moved";
    const std::vector<std::string> more = texts();
    EXPECT_EQ(more.size(), shown.size() + 32) << "a block above";
    EXPECT_TRUE(consecutive(more));
    shown = more;
  }
  std::vector<QWidget*> bubbles;
  for (ChatMessageView* view : messageViews(panel.widget)) bubbles.push_back(view->bubble());
  std::vector<QWidget*> tabbed;
  for (QWidget* control : focusOrder(&panel.widget)) {
    if (std::ranges::find(bubbles, control) != bubbles.end()) tabbed.push_back(control);
  }
  EXPECT_EQ(tabbed, bubbles) << "Tab's order is not the rows' order";

  // A new message brings the view to it, and lets rows far above go.
  service.addMessage(Role::user, "message 2000");
  service.announce();
  MainQueue::drain();
  settled();
  const std::vector<std::string> following = texts();
  EXPECT_EQ(following.back(), "message 2000");
  EXPECT_LE(following.size(), 4u * 32);
  EXPECT_TRUE(inView(messageViews(panel.widget).back())) << "the newest message in view";
}

// The conversation scrolls as far as its rows go and no further: wherever
// the view is, it shows rows, down to the steps under the last one, and
// rows that fit in the view leave nothing to scroll. A row's least width
// wraps its text tallest, and the rows once scrolled that much further.
TEST(OnDeviceChatPanelWidget, TheConversationScrollsAsFarAsItsRowsGo) {
  struct Position {
    const char* where;
    double of;  // the part of the scroll range
  };
  const Position positions[] = {{"top", 0}, {"middle", 0.5}, {"bottom", 1}};
  for (Role role : {Role::user, Role::assistant}) {
    SCOPED_TRACE(role == Role::user ? "the user's long message" : "a long reply");
    FakeChatService service;
    service.addMessage(Role::user, "Write it out");
    service.addMessage(role, std::string(9000, 'w'));
    Panel panel(service);
    QTest::qWait(0);
    auto* scroll = panel.widget.findChild<QScrollArea*>("conversation");
    QScrollBar* bar = scroll->verticalScrollBar();
    const QWidget* view = scroll->viewport();
    const std::vector<ChatMessageView*> rows = messageViews(panel.widget);
    ASSERT_EQ(rows.size(), 2u);
    QWidget* first = rows.front()->bubble();
    QWidget* last = rows.back()->bubble();
    const QWidget* later = button(*rows.back(), "Later part");
    ASSERT_NE(later, nullptr);
    ASSERT_GT(bar->maximum(), view->height()) << "the long message fits in the view";
    auto inView = [&](const QWidget* widget) { return QRect(widget->mapTo(view, QPoint(0, 0)), widget->size()); };
    for (const Position& position : positions) {
      SCOPED_TRACE(position.where);
      bar->setValue(static_cast<int>(bar->maximum() * position.of));
      QTest::qWait(0);
      EXPECT_FALSE(first->visibleRegion().isEmpty() && last->visibleRegion().isEmpty()) << "no bubble in view";
      if (position.of == 0) {
        EXPECT_TRUE(view->rect().contains(inView(first))) << "the first message is not whole in view";
      } else if (position.of < 1) {
        const QRect bubble = inView(last);
        EXPECT_TRUE(bubble.top() <= 0 && bubble.bottom() >= view->height()) << "the long message leaves the view blank";
      } else {
        EXPECT_TRUE(view->rect().contains(inView(later))) << "the steps under the long message are not in view";
        const int under = view->height() - rows.back()->mapTo(view, QPoint(0, rows.back()->height())).y();
        EXPECT_TRUE(under >= 0 && under <= 12) << under << " points under the last row";
      }
    }
  }
  // Rows that fit in the view, with the working row under them.
  FakeChatService service;
  service.addMessage(Role::user, "Open Notes and write a note about today's weather");
  service.addMessage(Role::assistant, "Notes is open. I wrote \"Weather\" with what Safari showed.");
  service.addMessage(Role::user, "Thanks");
  service.busy = true;
  Panel panel(service);
  QTest::qWait(0);
  EXPECT_EQ(panel.widget.findChild<QScrollArea*>("conversation")->verticalScrollBar()->maximum(), 0)
      << "rows that fit scroll";
}

// A message can be as long as what the assistant reads of a reply (1 MiB),
// and Qt lays one unbroken word out in time that grows with the square of
// its length: every message, the user's own too, is shown a bounded part at
// a time, wrapped inside words wider than the bubble, so showing the chat
// and opening it again cost the same whatever it holds. The whole text is
// what Copy takes.
TEST(OnDeviceChatPanelWidget, EveryMessageShowsABoundedPartWrappedInsideItsBubble) {
  const std::string word(900000, 'w');
  std::string lines;
  const std::string line = "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD, \u0645\u0631\u062D\u0628\u0627 "
                           "\u0628\u0627\u0644\u0639\u0627\u0644\u0645 \U0001F44B\U0001F3FD\U0001F469\u200D\U0001F4BB ok " +
                           std::string(300, 'x') + "\n";
  while (lines.size() < 60000) lines += line;
  struct Case {
    const char* what;
    Role role;
    const std::string& text;
    const char* where;  // where the first part lies
    ColorScheme scheme;
    const char* picture;
  } cases[] = {
      {"a reply of one long word", Role::assistant, word, "Characters 1 to 4,000 of 900,000", ColorScheme::light,
       "chat_panel_long_reply_light"},
      {"the user's message of one long word", Role::user, word, "Characters 1 to 4,000 of 900,000",
       ColorScheme::dark, "chat_panel_long_message_dark"},
      {"a reply of lines in three scripts", Role::assistant, lines, nullptr, ColorScheme::dark,
       "chat_panel_three_scripts_dark"},
      {"the user's message of lines in three scripts", Role::user, lines, nullptr, ColorScheme::light,
       "chat_panel_three_scripts_light"},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.what);
    const char* name = one.role == Role::user ? "userBubble" : "assistantBubble";
    FakeChatService service;
    service.addMessage(Role::user, "Write it out");
    service.addMessage(one.role, one.text);
    double spent = 0;
    for (int opening = 0; opening < 2; ++opening) {
      // The chat closed and opened again is a new panel over the same messages.
      testing::ManualAnimationClock clock;
      OnDeviceChatPanel panel(service, DeckTheme(one.scheme), [] {}, &clock);
      panel.setPalette(paletteFor(one.scheme));
      const QList<QWidget*> bubbles = panel.findChildren<QWidget*>(name);
      ASSERT_FALSE(bubbles.empty());
      QWidget* bubble = bubbles.back();
      ASSERT_LE(bubbleText(bubble).toUtf8().size(), 4000) << "the bubble lays out the whole text";
      const double began = threadSeconds();
      panel.resize(420, 520);
      panel.show();
      QTest::qWait(0);
      spent = std::max(spent, threadSeconds() - began);

      // No line of the part runs past the bubble, nor the bubble or its
      // steps past the conversation's margins.
      auto* text = qobject_cast<QTextEdit*>(bubble);
      ASSERT_NE(text, nullptr);
      const QWidget* view = panel.findChild<QScrollArea*>("conversation")->viewport();
      for (const QWidget* part : {bubble, static_cast<QWidget*>(button(panel, "Later part"))}) {
        if (part == nullptr) continue;
        const QRect inView(part->mapTo(view, QPoint(0, 0)), part->size());
        EXPECT_GE(inView.left(), 16) << part->objectName().toStdString();
        EXPECT_LE(inView.right(), view->width() - 16) << part->objectName().toStdString();
      }
      for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
          const QTextLine shown = layout->lineAt(i);
          ASSERT_LE(layout->position().x() + shown.x() + shown.naturalTextWidth(), text->viewport()->width())
              << "line " << i << " of a block runs past the bubble";
        }
      }
      EXPECT_GE(bubble->height(), text->document()->size().height());
      if (opening == 0) {
        QScrollBar* bar = panel.findChild<QScrollArea*>("conversation")->verticalScrollBar();
        bar->setValue(bar->maximum());  // the bubble's end, and the steps under it
        testing::saveScreenshot(panel, one.picture);
      }
      if (one.where != nullptr) {
        EXPECT_EQ(labelText(panel, "messagePart"), one.where);
        auto* later = button(panel, "Later part");
        ASSERT_TRUE(shown(later));
        later->click();
        EXPECT_EQ(labelText(panel, "messagePart"), "Characters 4,001 to 8,000 of 900,000");
        EXPECT_EQ(bubbleText(bubble), QString(4000, 'w'));
      }
      button(panel, "copy")->click();
      const QString whole = "You: Write it out\n\n" + QString(one.role == Role::user ? "You: " : "Mac: ") + qstr(one.text);
      EXPECT_TRUE(QApplication::clipboard()->text() == whole) << "Copy does not take the whole text";
    }
    // Generous against the sanitizers; what it costs a release build the
    // app's own scenario measures.
    EXPECT_LT(spent, 3.0) << "processor seconds of this thread to show the chat";
  }
}

}  // namespace
}  // namespace nurlo::ui
