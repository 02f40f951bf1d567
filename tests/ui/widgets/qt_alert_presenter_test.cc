#include "ui/widgets/qt_alert_presenter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include "ui/widgets/deck_backdrop.h"
#include "ui/widgets/support/screenshot.h"

namespace nurlo::ui {
namespace {

// A window title is not shown on a sheet, nor under every window manager:
// the alert's headline and its message must both be text in the box, the
// headline in bold.
TEST(QtAlertPresenterWidget, HeadlineAndMessageAreBothInTheVisibleText) {
  for (auto style : {AlertPresenter::Alert::Style::informational, AlertPresenter::Alert::Style::warning}) {
    AlertPresenter::Alert alert;
    alert.style = style;
    alert.title = style == AlertPresenter::Alert::Style::warning ? "Could not configure connection" : "Connection ready";
    alert.message = "config updated.";
    QtAlertPresenter().present(alert);
    QMessageBox* box = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (auto* found = qobject_cast<QMessageBox*>(window); found && found->isVisible()) box = found;
    }
    ASSERT_TRUE(box);
    QStringList shown;
    for (QLabel* label : box->findChildren<QLabel*>()) {
      if (label->isVisible() && !label->text().isEmpty()) shown << label->text();
    }
    EXPECT_TRUE(shown.contains(QString::fromStdString(alert.title))) << shown.join(" | ").toStdString();
    EXPECT_TRUE(shown.contains("config updated.")) << shown.join(" | ").toStdString();
    // The headline reads as one; the box stands on the deck's backdrop, as
    // every window of the application does.
    auto* headline = box->findChild<QLabel*>("qt_msgbox_label");
    ASSERT_TRUE(headline);
    EXPECT_GE(headline->font().weight(), QFont::Bold);
    auto* backdrop = box->findChild<DeckBackdrop*>();
    ASSERT_TRUE(backdrop);
    EXPECT_EQ(backdrop->geometry(), box->rect());
    testing::saveScreenshot(*box, style == AlertPresenter::Alert::Style::warning ? "alert-warning" : "alert-connect");
    box->close();
    QTest::qWait(0);
  }
}

}  // namespace
}  // namespace nurlo::ui
