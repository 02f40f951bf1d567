// The More sheet's two sections: Account and Gallery.
#include <gtest/gtest.h>

#include <QAccessible>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QToolButton>

#include "ui/mock/mock_agent_service.h"
#include "ui/scripted_agent_service.h"
#include "ui/widgets/account_screen.h"
#include "ui/widgets/gallery_screen.h"
#include "ui/widgets/support/widget_lookup.h"
#include "ui/widgets/tab_stage.h"
#include "ui/widgets/tint_label.h"
#include "ui/widgets/qt_design.h"

namespace nurlo::ui {
namespace {

using Strings = std::vector<std::string>;

// Returns the first visible match, or null if there is none. Hidden buttons are skipped because a
// screen can keep the controls of a state it is not showing.
QAbstractButton* button(const QWidget& root, const char* name) {
  for (auto* each : root.findChildren<QAbstractButton*>(name))
    if (each->isVisible()) return each;
  return nullptr;
}

// Unlike button(), this also finds fields in a hidden form. A missing name gives null, which the
// callers do not check.
QLineEdit* field(const QWidget& root, const char* name) { return root.findChild<QLineEdit*>(name); }

// Sends real key events, so the field reacts as it does to a user, which setText() would not fully
// reproduce. Clearing first makes the text replace what was there.
void type(QLineEdit* field, const QString& text) {
  field->clear();
  QTest::keyClicks(field, text);
}

// The open dialog of the screen, answered by the button with that title.
bool answer(const QWidget& root, const char* dialogName, const QString& title) {
  auto* dialog = root.findChild<QMessageBox*>(dialogName);
  // A dialog that was closed may still exist as a child of the screen, so being found is not
  // enough: it must be visible too.
  if (dialog == nullptr || !dialog->isVisible()) return false;
  for (auto* each : dialog->buttons()) {
    // The title has to match exactly. If no button has it, the result is false and the dialog
    // stays open.
    if (each->text() == title) {
      each->click();
      // Handles the events the click leaves behind, so the caller sees the finished result. The
      // button is not touched after the click, as closing the dialog may destroy it.
      testing::settle();
      return true;
    }
  }
  return false;
}

// Only id and name matter to the publish menu; the other values are empty, zero or off.
kit::WorkflowSnapshot flow(const std::string& id, const std::string& name) {
  return kit::WorkflowSnapshot(id, name, {}, 0, 0, {}, std::nullopt, std::nullopt, std::nullopt,
                               kit::WorkflowScheduleSnapshot::off(), {});
}

kit::AccountSnapshot ana() { return {"id-ana", "Ana", "ana@example.com", {}}; }

// A refused attempt clears nothing: the user mends a field and tries again.
// The red line is told to a screen reader as it shows, and describes every
// field of the form while it stands.
TEST(AccountScreenWidget, FormSendsFieldsAsTypedAndAFailureClearsNothing) {
  ScriptedAgentService service;
  testing::TabStage stage(ColorScheme::light, 640, 520);
  auto& screen = stage.hold(new AccountScreen(service));
  EXPECT_FALSE(screen.findChild<QWidget*>("error")->isVisible());
  EXPECT_EQ(field(screen, "password")->echoMode(), QLineEdit::Password);

  // Pressed before anything is typed: the form does not check its fields itself but passes them on
  // empty, as the first recorded line shows.
  QTest::mouseClick(button(screen, "createAccount"), Qt::LeftButton);
  type(field(screen, "name"), "Ana");
  type(field(screen, "email"), "ana@example.com");
  type(field(screen, "password"), "secret-123");
  QTest::keyClick(field(screen, "password"), Qt::Key_Return);  // calls nothing
  QTest::mouseClick(button(screen, "signIn"), Qt::LeftButton);
  // Two lines and no third: the Return key in the password field sent nothing. The sign-in line
  // leaves the name out, although it was typed.
  EXPECT_EQ(service.calls, (Strings{"registerAccount [] [] []", "loginAccount [ana@example.com] [secret-123]"}));

  const QString message = "That e-mail and password do not match an account on this Mac.";
  // The scripted service accepts or refuses nothing by itself, so the refusal is played by setting
  // the error and publishing it.
  service.communityError = message.toStdString();
  service.publish();
  testing::settle();
  EXPECT_EQ(field(screen, "password")->text(), "secret-123");
  EXPECT_EQ(field(screen, "name")->text(), "Ana");
  EXPECT_EQ(field(screen, "email")->text(), "ana@example.com");
  auto* error = screen.findChild<TintLabel*>("error");
  EXPECT_TRUE(error->isVisible());
  EXPECT_EQ(error->text(), message);
  // false selects the ink for a light background, matching the light stage.
  EXPECT_EQ(error->color(), TintLabel::inkFor(SystemColor::red, false));
  EXPECT_TRUE(error->wordWrap());
  QAccessibleInterface* said = QAccessible::queryAccessibleInterface(error);
  // Stops here on null, since the role and the name are read through this pointer.
  ASSERT_NE(said, nullptr);
  EXPECT_EQ(said->role(), QAccessible::Notification);
  EXPECT_EQ(said->text(QAccessible::Name), message);
  for (const char* name : {"name", "email", "password"}) {
    EXPECT_EQ(field(screen, name)->accessibleDescription(), message) << name;
  }
  service.communityError.reset();
  service.publish();
  testing::settle();
  // The same label is hidden again rather than removed, so the pointer fetched above is still
  // good. The descriptions must be emptied with it, or a screen reader would go on reading an
  // error that is gone.
  EXPECT_FALSE(error->isVisible());
  EXPECT_EQ(field(screen, "password")->accessibleDescription(), "");
}

TEST(AccountScreenWidget, SignOutBringsTheFormBackWithoutThePassword) {
  // Uses the mock and not the scripted service, because creating and leaving an account must
  // really change the state here, and the scripted service only records such calls.
  MockAgentService service(kit::AgentStatus::ready);
  testing::TabStage stage(ColorScheme::light, 640, 520);
  auto& screen = stage.hold(new AccountScreen(service));
  type(field(screen, "name"), "Ana");
  type(field(screen, "email"), "ana@example.com");
  type(field(screen, "password"), "correct horse");
  QTest::mouseClick(button(screen, "createAccount"), Qt::LeftButton);
  testing::settle();
  // The form is hidden and not destroyed while signed in, which is why name and email can still be
  // there after signing out.
  EXPECT_FALSE(screen.findChild<QWidget*>("signedOut")->isVisible());
  EXPECT_EQ(screen.findChild<QLabel*>("displayName")->text(), "Ana");
  QTest::mouseClick(button(screen, "signOut"), Qt::LeftButton);
  testing::settle();
  EXPECT_TRUE(screen.findChild<QWidget*>("signedOut")->isVisible());
  // Only the password is cleared. It must not wait in the form for the next person at the screen,
  // while name and email are kept for signing in again.
  EXPECT_EQ(field(screen, "password")->text(), "");
  EXPECT_EQ(field(screen, "name")->text(), "Ana");
  EXPECT_EQ(field(screen, "email")->text(), "ana@example.com");
}

TEST(AccountScreenWidget, DeleteAsksInAWindowModalDialog) {
  ScriptedAgentService service;
  // Set before the screen is built, so it opens in the signed-in state.
  service.signedIn = ana();
  testing::TabStage stage(ColorScheme::light, 640, 520);
  auto& screen = stage.hold(new AccountScreen(service));
  EXPECT_EQ(screen.findChild<QLabel*>("accountEmail")->text(), "ana@example.com");
  QTest::mouseClick(button(screen, "deleteAccount"), Qt::LeftButton);
  // The click alone must delete nothing; the call may come only after the confirmation.
  EXPECT_TRUE(service.calls.empty());
  auto* dialog = screen.findChild<QMessageBox*>("deleteConfirmation");
  ASSERT_NE(dialog, nullptr);
  // Window modal also means that the click returns while the dialog is open. A dialog run in its
  // own event loop would hold up mouseClick(), and the test could never answer it.
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  EXPECT_EQ(dialog->text(), "Delete this account?");
  ASSERT_TRUE(answer(screen, "deleteConfirmation", "Cancel"));
  EXPECT_TRUE(service.calls.empty());
  // Cancel closed the first dialog, so the question has to be asked again before it can be
  // confirmed.
  QTest::mouseClick(button(screen, "deleteAccount"), Qt::LeftButton);
  ASSERT_TRUE(answer(screen, "deleteConfirmation", "Delete account"));
  EXPECT_EQ(service.calls, (Strings{"deleteAccount"}));
}

TEST(GalleryScreenWidget, ReportDialogReportsOnceAndCancelReportsNothing) {
  ScriptedAgentService service;
  // The values are, in order, the post's id, its creator's id and name, the title and the body.
  // The report uses the first, blocking the second.
  service.posts = {{"seed-focus", "creator-noor", "Noor Halden", "Focus Safari on the docs tab", "Body", {}}};
  testing::TabStage stage(ColorScheme::light, 640, 520);
  auto& screen = stage.hold(new GalleryScreen(service));
  EXPECT_EQ(screen.findChild<QLabel*>("signInHint")->text(), "Sign in on Account to publish one of your automations.");

  QTest::mouseClick(button(screen, "report"), Qt::LeftButton);
  auto* dialog = screen.findChild<QMessageBox*>("reportDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  EXPECT_EQ(dialog->text(), QString::fromUtf8("Report \u201cFocus Safari on the docs tab\u201d?"));
  // Only the presence of the titles is checked, not their order, because QMessageBox arranges its
  // buttons by platform.
  QStringList titles;
  for (auto* each : dialog->buttons()) titles << each->text();
  for (const char* title : {"Spam or misleading", "Harassment or hate", "Illegal or dangerous", "Something else", "Cancel"})
    EXPECT_TRUE(titles.contains(title)) << title;
  ASSERT_TRUE(answer(screen, "reportDialog", "Cancel"));
  EXPECT_TRUE(service.calls.empty());

  QTest::mouseClick(button(screen, "report"), Qt::LeftButton);
  ASSERT_TRUE(answer(screen, "reportDialog", "Illegal or dangerous"));
  // The list was empty after Cancel, so this one line shows that the second dialog reported
  // exactly once. The button's title is turned into the reason "illegal".
  EXPECT_EQ(service.calls, (Strings{"reportGalleryPost seed-focus illegal"}));

  auto* block = button(screen, "block");
  EXPECT_EQ(block->text(), "Block Noor Halden");
  QTest::mouseClick(block, Qt::LeftButton);
  EXPECT_EQ(service.calls.back(), "blockGalleryCreator creator-noor") << "at once, without a dialog";
}

// A post's title is the name of the flow it was published from, which any
// client may set: the post's card and the report's question show it as the
// Flows list does, marks and all, its start alone when it is long.
TEST(GalleryScreenWidget, APostsTitleShowsAsTheFlowsNameDoes) {
  // Invisible characters are written out between the brackets U+27E8 and U+27E9, so a
  // right-to-left override shows as its code and cannot turn the text after it around. The long
  // title is cut to 200 characters and an ellipsis, 201 in all, out of 3,900,000.
  const std::pair<std::string, std::string> titles[] = {
      {"Tidy \u202Etxt.exe\u202C done", "Tidy \u27E8U+202E\u27E9txt.exe\u27E8U+202C\u27E9 done"},
      {"Send\u200Breport", "Send\u27E8U+200B\u27E9report"},
      {std::string(3'900'000, 'N'), std::string(200, 'N') + "\u2026"},
  };
  for (const auto& [title, shown] : titles) {
    // Names the title in a failure message by its shown form, which stays short even for the long
    // case.
    SCOPED_TRACE(shown);
    ScriptedAgentService service;
    service.posts = {{"post", "creator-noor", "Noor Halden", title, "Body", {}}};
    testing::TabStage stage(ColorScheme::light, 640, 520);
    auto& screen = stage.hold(new GalleryScreen(service));
    EXPECT_EQ(screen.findChild<QLabel*>("postTitle")->text().toStdString(), shown);
    QTest::mouseClick(button(screen, "report"), Qt::LeftButton);
    auto* dialog = screen.findChild<QMessageBox*>("reportDialog");
    ASSERT_NE(dialog, nullptr);
    // The question must use the shortened and marked form too; the raw title would make the dialog
    // huge or reorder its text.
    EXPECT_EQ(dialog->text().toStdString(), "Report \u201c" + shown + "\u201d?");
    // Closes the dialog before the screen and the service of this round go out of scope.
    ASSERT_TRUE(answer(screen, "reportDialog", "Cancel"));
  }
}

TEST(GalleryScreenWidget, SignedInPublishesFromTheMenuAndShowsTheError) {
  ScriptedAgentService service;
  service.signedIn = ana();
  testing::TabStage stage(ColorScheme::light, 640, 520);
  auto& screen = stage.hold(new GalleryScreen(service));
  // Being signed in, the screen has no hint at all; the search would have found a hidden one too.
  EXPECT_EQ(screen.findChild<QLabel*>("signInHint"), nullptr);
  EXPECT_EQ(button(screen, "publish"), nullptr) << "no saved flow: no menu";

  // Flows and error are set together, so one publication has to bring both the menu and the red
  // line.
  service.workflowList = {flow("f1", "Morning tabs"), flow("f2", "Focus docs")};
  service.communityError = "Sign in first.";
  service.publish();
  testing::settle();
  // The button is looked up only now, since there was none before the publication. qobject_cast
  // passes null through, so the next check covers a missing button as well as one of another
  // class.
  auto* publish = qobject_cast<QToolButton*>(button(screen, "publish"));
  ASSERT_NE(publish, nullptr);
  EXPECT_EQ(publish->text(), "Publish an automation");
  // Must stop the test on failure, because the second action is used by index.
  ASSERT_EQ(publish->menu()->actions().size(), 2);
  // The second entry is chosen, so a menu that always published the first flow would record f1 and
  // fail. The standing error does not block publishing.
  publish->menu()->actions()[1]->trigger();
  EXPECT_EQ(service.calls, (Strings{"publishWorkflowToGallery f2"}));
  auto* error = screen.findChild<TintLabel*>("error");
  EXPECT_TRUE(error->isVisible());
  EXPECT_EQ(error->color(), TintLabel::inkFor(SystemColor::red, false));
}

}  // namespace
}  // namespace nurlo::ui
