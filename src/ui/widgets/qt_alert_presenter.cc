#include "ui/widgets/qt_alert_presenter.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <algorithm>

#include "ui/widgets/deck_backdrop.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/unbroken_hyphens.h"
#include "ui/widgets/window_to_front.h"

namespace nurlo::ui {

namespace {

// The message's column: as wide as its longest line needs, up to a width
// that still reads as one block, and never a narrow strip.
constexpr int kNarrowest = 280;
constexpr int kWidest = 420;

int columnWidth(const QString& message, const QFont& font) {
  const QFontMetrics metrics(font);
  int widest = 0;
  for (const QString& line : message.split('\n')) widest = std::max(widest, metrics.horizontalAdvance(line) + 1);
  return std::clamp(widest, kNarrowest, kWidest);
}

// The box copies the words as they were written, without the joiners.
class AlertBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    QMessageBox::keyPressEvent(event);
    if (!event->matches(QKeySequence::Copy)) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    QString copied = clipboard->text();
    if (copied.contains(kWordJoiner)) clipboard->setText(withoutJoiners(copied));
  }
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    // The row of buttons stands in for its first button, and a screen
    // reader would read it, unnamed, as focused beside the button: the
    // buttons take the focus themselves.
    for (auto* row : findChildren<QDialogButtonBox*>()) row->setFocusProxy(nullptr);
  }
};

}  // namespace

QMessageBox* QtAlertPresenter::makeBox(const Alert& alert) {
  // A window title is not shown on a sheet or by every window manager, so
  // the headline is the box's own text and the message its detail.
  auto* box = new AlertBox(alert.style == Alert::Style::warning ? QMessageBox::Warning : QMessageBox::Information,
                           qstr(alert.title), qstr(alert.title), QMessageBox::NoButton);
  box->setTextFormat(Qt::PlainText);
  const QString message = qstr(alert.message);
  box->setInformativeText(unbrokenAtHyphens(message));
  box->addButton(qstr(alert.button), QMessageBox::AcceptRole);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // The headline reads as one, above its detail.
  if (auto* headline = box->findChild<QLabel*>("qt_msgbox_label"))
    headline->setFont(toQFont(FontSpec{TextStyle::headline, FontWeight::bold}));
  if (auto* detail = box->findChild<QLabel*>("qt_msgbox_informativelabel")) {
    detail->setAccessibleName(message);
    detail->setMinimumWidth(columnWidth(message, detail->font()));
  }
  DeckBackdrop::underlay(box);
  return box;
}

void QtAlertPresenter::present(const Alert& alert) {
  QMessageBox* box = makeBox(alert);
  // Back to the window the alert rose over, and to the control that had
  // the keyboard there (a client's row, say).
  QObject::connect(box, &QDialog::finished, [] { giveKeyboardBack(); });
  box->open();
}

}  // namespace nurlo::ui
