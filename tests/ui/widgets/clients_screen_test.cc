/*
 * Drives the clients tab through its widget tree and checks what it shows, what it asks of the
 * service and where the keyboard ends up. A test sets up a service double, builds a Screen over it
 * and reads the widgets back by object name, with a client's row picked out by its clientId
 * property. To play a later change, it edits the service's fields, calls publish() and lets
 * testing::settle() run before looking again. The service is declared ahead of the Screen, so it
 * outlives the widgets that use it.
 */
#include "ui/widgets/clients_screen.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include "testing/manual_animation_clock.h"
#include "ui/mock/mock_agent_service.h"
#include "ui/recording_clipboard.h"
#include "ui/scripted_agent_service.h"
#include "ui/widgets/line_clamp_label.h"
#include "ui/widgets/support/screenshot.h"
#include "ui/widgets/support/widget_lookup.h"
#include "ui/widgets/tab_stage.h"

namespace nurlo::ui {
namespace {

using kit::MCPClient;
using Strings = std::vector<std::string>;

// The shown row of a client (a rebuilt list leaves hidden rows until the
// event loop deletes them).
QWidget* row(const QWidget& root, const char* id) {
  // isVisible() also needs the row's ancestors to be shown, so a row inside a hidden section is
  // not found either.
  for (auto* each : root.findChildren<QWidget*>("clientRow"))
    if (each->isVisible() && each->property("clientId").toString() == id) return each;
  // Null when no shown row has this id. shownChild() and text() accept that null, while a
  // findChild() called straight on the result needs the row to exist.
  return nullptr;
}

// The ids come in the order findChildren() walks the object tree, not by position on the screen,
// so tests that compare a whole list rely on the order of the child widgets.
QStringList shownRowIds(const QWidget& root, const char* section) {
  QStringList ids;
  for (auto* each : root.findChildren<QWidget*>(section)) {
    // A hidden section is left out whole. Rows of a shown section are taken without a check of
    // their own, so settle first after a change, or rows awaiting deletion are listed too.
    if (!each->isVisible()) continue;
    for (auto* client : each->findChildren<QWidget*>("clientRow")) ids << client->property("clientId").toString();
  }
  return ids;
}

// A row keeps its parts and hides those its client does not have.
QWidget* shownChild(const QWidget* root, const char* name) {
  // isVisibleTo(root) asks whether the child would show if root did, so the answer depends on what
  // is hidden below root and not on the window being up.
  QWidget* child = root != nullptr ? root->findChild<QWidget*>(name) : nullptr;
  return child != nullptr && child->isVisibleTo(root) ? child : nullptr;
}

QString text(const QWidget* root, const char* name) {
  QWidget* child = shownChild(root, name);
  if (auto* label = qobject_cast<QLabel*>(child)) return label->text();
  if (auto* clamp = dynamic_cast<LineClampLabel*>(child)) return clamp->text();
  if (auto* button = qobject_cast<QAbstractButton*>(child)) return button->text();
  return "<none>";
}

// The order of the members matters. The clipboard and the clock are built before the ClientsScreen
// that gets their addresses, and destroyed after the stage that holds it; widget is initialised
// from stage and so has to follow it.
struct Screen {
  Screen(kit::AgentService& service, ColorScheme scheme = ColorScheme::light, int height = 1180)
      : stage(scheme, 860, height),
        widget(stage.hold(new ClientsScreen(service, DeckTheme(scheme), &clipboard, &clock))) {}
  RecordingClipboard clipboard;
  testing::ManualAnimationClock clock;
  testing::TabStage stage;
  ClientsScreen& widget;
};

TEST(ClientsScreenWidget, PreviewShowsTheClientsInOnAndOffWithTheirActions) {
  for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
    MockAgentService service(kit::AgentStatus::acting);
    Screen screen(service, scheme);
    testing::settle();
    const QWidget& w = screen.widget;
    // The assistant's row is listed among them, and counted as no client.
    EXPECT_EQ(text(&w, "summaryLine"), QString::fromUtf8("2 on \u00b7 6 off"));
    EXPECT_EQ(text(&w, "address"), "http://127.0.0.1:8000/mcp");
    EXPECT_EQ(text(&w, "copy"), "Copy");
    // Three rows stand here while the summary says 2 on, the assistant's row being the difference.
    // The six rows of the off section agree with its 6 off.
    EXPECT_EQ(shownRowIds(w, "sectionOn"), (QStringList{"claude-code", "claude-desktop", "apple-intelligence"}));
    EXPECT_EQ(shownRowIds(w, "sectionOff").size(), 6);

    EXPECT_EQ(text(row(w, "cursor"), "badgeWord"), "Offline");
    EXPECT_EQ(text(row(w, "cursor"), "statusLine"), "Installed, waiting to connect");
    EXPECT_EQ(text(row(w, "generic"), "badgeWord"), "Needs attention");
    EXPECT_EQ(text(row(w, "generic"), "primaryAction"), "Fix");
    EXPECT_EQ(text(row(w, "apple-intelligence"), "primaryAction"), "<none>");
    EXPECT_EQ(shownChild(row(w, "apple-intelligence"), "more"), nullptr);
    EXPECT_EQ(shownChild(row(w, "chatgpt"), "more"), nullptr);
    auto* picker = row(w, "ollama")->findChild<QComboBox*>("modelChoice");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->currentText(), "llama3.2:3b");
    EXPECT_EQ(picker->count(), 2);
    // The scheme is part of the name so that the light and dark passes do not write to one file.
    testing::saveScreenshot(screen.stage.window, QString("clients-%1").arg(testing::schemeSuffix(scheme)));
  }
}

TEST(ClientsScreenWidget, EmptyListAndNoEndpoint) {
  ScriptedAgentService service;
  Screen screen(service, ColorScheme::light, 500);
  EXPECT_EQ(text(&screen.widget, "summaryLine"), "Nothing to connect yet");
  EXPECT_EQ(text(&screen.widget, "noClients"), "No clients yet.");
  // The endpoint and the banner exist even with nothing to show, so they are looked up directly
  // and must be hidden rather than absent.
  EXPECT_FALSE(screen.widget.findChild<QWidget*>("endpoint")->isVisible());
  EXPECT_FALSE(screen.widget.findChild<QWidget*>("banner")->isVisible());
  EXPECT_EQ(shownRowIds(screen.widget, "sectionOn").size() + shownRowIds(screen.widget, "sectionOff").size(), 0);
}

TEST(ClientsScreenWidget, CopyPutsTheEndpointOnTheClipboardAndReadsCopiedForAWhile) {
  ScriptedAgentService service;
  service.url = "http://127.0.0.1:8765/mcp";
  Screen screen(service, ColorScheme::light, 500);
  auto* copy = screen.widget.findChild<QAbstractButton*>("copy");
  QTest::mouseClick(copy, Qt::LeftButton);
  EXPECT_EQ(copy->text(), "Copied");
  screen.clock.advance(1.0);
  QTest::mouseClick(copy, Qt::LeftButton);
  // The clock now stands 1.41 s after the first click and 0.41 s after the second. The label must
  // be back to "Copy" by then, so a repeated click may not hold "Copied" for longer than that.
  screen.clock.advance(0.41);
  EXPECT_EQ(copy->text(), "Copy");
  // The second click copies again although the text is the same, hence two equal entries.
  EXPECT_EQ(screen.clipboard.texts, (Strings{"http://127.0.0.1:8765/mcp", "http://127.0.0.1:8765/mcp"}));
}

TEST(ClientsScreenWidget, ButtonsMenusAndPickerCallTheService) {
  ScriptedAgentService service;
  service.clientList = {{"cursor", "Cursor", "~/.cursor/mcp.json", MCPClient::ConfiguredOffline{}},
                        {"ollama", "Ollama", "Local models", MCPClient::NotConfigured{}}};
  service.models = {"llama3", "qwen"};
  // This message is all the test sets to mark a set-up as running. The screen answers with
  // "Connect all" disabled and its own wording in the banner; the outcome published further down
  // enables the button and is shown word for word.
  service.reloadMessage = "Fixing clients and starting them\u2026";
  Screen screen(service, ColorScheme::light, 600);
  testing::settle();
  EXPECT_EQ(service.calls, (Strings{"refreshOllamaModels"})) << "showing the tab asks for the models";
  EXPECT_FALSE(screen.widget.findChild<QAbstractButton*>("connectAll")->isEnabled());
  EXPECT_EQ(text(&screen.widget, "bannerText"), QString::fromUtf8("Connecting clients\u2026"));

  auto* more = row(screen.widget, "cursor")->findChild<QToolButton*>("more");
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->toolTip(), "More");
  QStringList titles;
  for (auto* action : more->menu()->actions()) titles << action->text();
  EXPECT_EQ(titles, (QStringList{"Show config", "Edit config", "Restart"}));
  // Index 1 is "Edit config", which reaches the service as "openClientConfig cursor".
  more->menu()->actions()[1]->trigger();
  QTest::mouseClick(row(screen.widget, "cursor")->findChild<QAbstractButton*>("primaryAction"), Qt::LeftButton);

  auto* picker = row(screen.widget, "ollama")->findChild<QComboBox*>("modelChoice");
  ASSERT_NE(picker, nullptr);
  picker->setCurrentIndex(1);
  // Qt emits activated() for a user's choice and not for setCurrentIndex(), so the test emits it
  // itself. Index 1 is "qwen", the model the bridge is then started with.
  emit picker->activated(1);
  testing::settle();
  QTest::mouseClick(row(screen.widget, "ollama")->findChild<QAbstractButton*>("primaryAction"), Qt::LeftButton);
  // The log runs from the start of the test, so an exact match also shows what did not happen:
  // choosing a model made no call of its own.
  EXPECT_EQ(service.calls, (Strings{"refreshOllamaModels", "openClientConfig cursor", "configureClient cursor",
                                    "runOllamaBridge [qwen]"}));

  service.models = {};
  service.reloadMessage = "Cursor was configured.\nRestart it.";
  service.publish();
  testing::settle();
  EXPECT_TRUE(screen.widget.findChild<QAbstractButton*>("connectAll")->isEnabled());
  // The whole outcome, not its first line.
  EXPECT_EQ(text(&screen.widget, "bannerText"), "Cursor was configured.\nRestart it.");
  EXPECT_EQ(text(row(screen.widget, "ollama"), "noModels"), "No local models yet");
}

// The keyboard stays on a row's button through its Connect and whatever the
// service publishes after it, whatever the button then reads and wherever
// the row then stands: the same button, so a screen reader hears of no new
// one and the page keeps its place.
TEST(ClientsScreenWidget, TheKeyboardStaysOnARowsButtonThroughItsConnectAndLaterRefreshes) {
  struct Case {
    const char* what;
    MCPClient::State after;
    const char* title;
  };
  // The same button has to read differently at each end: "Connect" when configured but offline,
  // "Fix" after an error, "Restart" once connected.
  for (const Case& c : {Case{"set up", MCPClient::ConfiguredOffline{}, "Connect"},
                        Case{"refused", MCPClient::Error{"Error: cannot write"}, "Fix"},
                        Case{"connected", MCPClient::Connected{}, "Restart"}}) {
    SCOPED_TRACE(c.what);
    ScriptedAgentService service;
    service.clientList = {{"cursor", "Cursor", "", MCPClient::NotConfigured{}},
                          {"codex", "Codex", "", MCPClient::NotConfigured{}},
                          {"openclaw", "OpenClaw", "", MCPClient::NotConfigured{}}};
    // A reference into the vector, also used by the lambda below: elements may be edited in place,
    // but growing the list could leave it dangling.
    MCPClient& codex = service.clientList[1];
    // As the live service does: the row says it is being set up at once.
    service.onCall = [&](const std::string& line) {
      if (line != "configureClient codex") return;
      codex.detail = ClientsScreenModel::kConfiguring;
      service.publish();
    };
    Screen screen(service, ColorScheme::light, 700);
    screen.stage.window.activateWindow();
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // focus checks mean nothing until this wait succeeds.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen.stage.window));
    // A QPointer turns null when its widget is deleted, so a rebuilt row shows up as a failed
    // assertion instead of a dangling pointer.
    const QPointer<QAbstractButton> connect =
        row(screen.widget, "codex")->findChild<QAbstractButton*>("primaryAction");
    connect->setFocus();
    QTest::keyClick(connect, Qt::Key_Space);
    testing::settle();
    EXPECT_EQ(service.calls, (Strings{"refreshOllamaModels", "configureClient codex"}));
    ASSERT_FALSE(connect.isNull()) << "the row's button was made anew";
    EXPECT_EQ(QApplication::focusWidget(), connect);

    codex.detail = "";
    codex.state = c.after;
    service.publish();
    testing::settle();
    ASSERT_FALSE(connect.isNull()) << "the row's button was made anew";
    EXPECT_EQ(QApplication::focusWidget(), connect);
    EXPECT_EQ(connect->text(), c.title);
    // The row is looked up anew and compared with the button's parent, so the button must live in
    // the row now shown and not in a hidden leftover.
    EXPECT_EQ(row(screen.widget, "codex"), connect->parentWidget());

    // Another client connects elsewhere and moves above it.
    service.clientList[2].state = MCPClient::Connected{};
    service.publish();
    testing::settle();
    EXPECT_EQ(QApplication::focusWidget(), connect);
    // Confirms that the other row really changed section; without that move the focus check above
    // would prove little.
    EXPECT_EQ(shownRowIds(screen.widget, "sectionOn").contains("openclaw"), true);
  }
}

// "Connect all" is disabled while the set-up runs, and Qt hands the keyboard
// to the next control (Copy in the window): it comes back once the button is
// enabled, unless the user has moved it on meanwhile.
TEST(ClientsScreenWidget, ConnectAllGetsTheKeyboardBackWhenItIsEnabledAgain) {
  // Left alone, the keyboard goes from "Connect all" to the control Qt picks and back again. In
  // the second run it is moved on to the row's "more" button and has to stay there.
  for (const bool movedOn : {false, true}) {
    SCOPED_TRACE(movedOn ? "the user moved on" : "left on Copy");
    ScriptedAgentService service;
    service.clientList = {{"cursor", "Cursor", "~/.cursor/mcp.json", MCPClient::ConfiguredOffline{}}};
    service.onCall = [&](const std::string& line) {
      if (line != "reloadMCPClients") return;
      service.reloadMessage = "Fixing clients and starting them\u2026";
      service.publish();
    };
    Screen screen(service, ColorScheme::light, 700);
    screen.stage.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen.stage.window));
    auto* connectAll = screen.widget.findChild<QAbstractButton*>("connectAll");
    connectAll->setFocus();
    QTest::keyClick(connectAll, Qt::Key_Space);
    testing::settle();
    ASSERT_FALSE(connectAll->isEnabled());
    EXPECT_NE(QApplication::focusWidget(), connectAll);
    QWidget* took = QApplication::focusWidget();
    ASSERT_NE(took, nullptr);
    auto* more = row(screen.widget, "cursor")->findChild<QAbstractButton*>("more");
    // The user's move needs a target other than the control Qt picked, or setFocus() would change
    // nothing and both runs would test the same thing.
    ASSERT_NE(more, took);
    if (movedOn) more->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), movedOn ? more : took);

    service.reloadMessage = "Cursor was configured.";
    service.publish();
    testing::settle();
    ASSERT_TRUE(connectAll->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), movedOn ? more : connectAll);
  }
}

}  // namespace
}  // namespace nurlo::ui
