#include "ui/widgets/qt_alert_presenter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTextLayout>
#include <memory>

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

// The message reads in a column of its own width, not a narrow strip, and
// no line breaks inside a word or token at its hyphen ("xdg-open", a
// folder's name), at whatever width the box is given; it is read out as
// written.
TEST(QtAlertPresenterWidget, MessageTakesAReadableColumnAndNeverBreaksAtAHyphen) {
  AlertPresenter::Alert alert;
  alert.title = "Config folder";
  alert.message = "/tmp/nurlo-xvfb-home-71jejmim/.nurlo\nNo desktop opener (xdg-open) could show it here: open it "
                  "from a file manager or a terminal.";
  std::unique_ptr<QMessageBox> box(QtAlertPresenter::makeBox(alert));
  box->setAttribute(Qt::WA_DeleteOnClose, false);
  box->show();
  QTest::qWait(0);
  auto* detail = box->findChild<QLabel*>("qt_msgbox_informativelabel");
  ASSERT_TRUE(detail);
  EXPECT_GE(detail->width(), 280);
  EXPECT_EQ(detail->accessibleName(), QString::fromStdString(alert.message));
  for (int width = 120; width <= detail->width(); width += 10) {
    QTextLayout layout(detail->text(), detail->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      const QString text = detail->text().mid(line.textStart(), line.textLength()).trimmed();
      EXPECT_FALSE(text.endsWith('-')) << "at " << width << " px a line ends \"" << text.toStdString() << "\"";
    }
    layout.endLayout();
  }
  testing::saveScreenshot(*box, "alert-config-folder");
}

}  // namespace
}  // namespace nurlo::ui
