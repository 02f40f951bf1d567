/*
 * Drives the status menu without a tray: the test changes the facts, makes the menu rebuild, then
 * looks rows up by their text. Choosing an answer in a request's submenu writes to the mailbox
 * under HOME, which is why a temporary home stands in for the real one.
 */
#include "ui/widgets/status_menu_adapter.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QKeySequence>

#include "confirmation/shared_confirmation_mailbox.h"
#include <cstdlib>
#include <filesystem>

namespace nurlo::ui {
namespace {

// HOME in a fresh folder for the test's life: the answer goes to the mailbox
// under it.
class FreshHome {
 public:
  FreshHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nurlo-menu-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    // Copied into a string at once, because the setenv below may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv("HOME")) old_ = old;
    ::setenv("HOME", path_.c_str(), 1);
  }
  ~FreshHome() {
    ::setenv("HOME", old_.c_str(), 1);
    std::filesystem::remove_all(path_);
  }

 private:
  std::string path_;
  std::string old_;
};

QStringList texts(const QMenu& menu) {
  QStringList out;
  for (QAction* action : menu.actions()) out << (action->isSeparator() ? "---" : action->text());
  return out;
}

// Compares the raw text, ampersands included, and looks at this menu's own rows only, so a
// submenu's rows need a call on that submenu.
QAction* action(const QMenu& menu, const QString& text) {
  for (QAction* candidate : menu.actions())
    if (candidate->text() == text) return candidate;
  return nullptr;
}

TEST(StatusMenuAdapter, BuildsTheRowsAnewEachTimeTheMenuOpens) {
  // Declared first so that it is destroyed last, after the adapter.
  FreshHome home;
  StatusMenuFacts facts;
  facts.sessionID = "ABCDEF12-0000-4000-8000-000000000000";
  // Captures by reference, so later changes to `facts` are seen at the next rebuild.
  StatusMenuAdapter adapter([&] { return facts; });
  adapter.applicationDidFinishLaunching();
  EXPECT_EQ(adapter.extra(), nullptr) << "the offscreen platform has no tray";

  adapter.rebuildMenu();
  QMenu& menu = adapter.statusMenu();
  ASSERT_TRUE(action(menu, "None"));
  EXPECT_FALSE(action(menu, "None")->isEnabled());
  EXPECT_FALSE(action(menu, "Nurlo 0.3.0")->isEnabled());
  EXPECT_TRUE(action(menu, "Emergency stop")->isEnabled());
  EXPECT_EQ(texts(menu).count("---"), 5);

  ConfirmationRequest request;
  request.id = "0F0E0D0C-0B0A-4908-8706-050403020100";
  request.tool = "move_file";
  request.target = "~/Desktop/a.txt";
  facts.pending = {request};
  // Sent by hand in place of opening the menu; rows are looked up again afterwards because the
  // rebuild replaces them.
  emit menu.aboutToShow();
  EXPECT_FALSE(action(menu, "None"));
  QAction* item = action(menu, "move_file → ~/Desktop/a.txt");
  ASSERT_TRUE(item && item->menu());
  EXPECT_EQ(texts(*item->menu()), (QStringList{"Allow once", "Allow this session", "Deny"}));
  EXPECT_EQ(action(*item->menu(), "Deny")->data().toString().toStdString(), request.id);

  action(*item->menu(), "Deny")->trigger();
  EXPECT_EQ(SharedConfirmationMailbox::readAnswer(request.id), ConfirmationChoice::deny);

  // A path's ampersand is shown as written, never taken for a shortcut.
  request.target = "~/Q&A/a.txt";
  // `facts.pending` holds a copy of the request, so the changed target must be assigned again.
  facts.pending = {request};
  emit menu.aboutToShow();
  // Qt draws a doubled ampersand as one, so Q&A is stored as Q&&A.
  QAction* marked = action(menu, "move_file → ~/Q&&A/a.txt");
  ASSERT_TRUE(marked) << texts(menu).join(" | ").toStdString();
  EXPECT_TRUE(QKeySequence::mnemonic(marked->text()).isEmpty());

  // A rebuild leaves one submenu, not one per opening.
  emit menu.aboutToShow();
  EXPECT_EQ(menu.findChildren<QMenu*>(Qt::FindDirectChildrenOnly).size(), 1);
}

}  // namespace
}  // namespace nurlo::ui
