#include "ui/widgets/on_device_chat_panel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "support/main_queue.h"
#include "testing/fake_chat_service.h"
#include "testing/manual_animation_clock.h"
#include "ui/widgets/appearance.h"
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
    auto users = panel.widget.findChildren<QLabel*>("userBubble");
    auto replies = panel.widget.findChildren<QLabel*>("assistantBubble");
    ASSERT_EQ(users.size(), 2);
    ASSERT_EQ(replies.size(), 1);
    const int middle = panel.widget.width() / 2;
    EXPECT_GT(users[0]->mapTo(&panel.widget, QPoint(users[0]->width(), 0)).x(), middle);
    EXPECT_LT(replies[0]->mapTo(&panel.widget, QPoint(0, 0)).x(), middle);
    EXPECT_EQ(replies[0]->textFormat(), Qt::PlainText);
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
  auto* reply = panel.widget.findChild<QLabel*>("assistantBubble");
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
  EXPECT_EQ(panel.widget.findChildren<QLabel*>("userBubble").size(), 1);
  EXPECT_TRUE(shown(panel.widget.findChild<QLabel*>("working")));
  EXPECT_FALSE(shown(panel.widget.findChild<QWidget*>("emptyState")));
}

}  // namespace
}  // namespace nurlo::ui
