#include "ui/widgets/qt_alert_presenter.h"

#include <QLabel>
#include <QMessageBox>

#include "ui/widgets/deck_backdrop.h"
#include "ui/widgets/qt_design.h"

namespace nurlo::ui {

QMessageBox* QtAlertPresenter::makeBox(const Alert& alert) {
  // A window title is not shown on a sheet or by every window manager, so
  // the headline is the box's own text and the message its detail.
  auto* box = new QMessageBox(alert.style == Alert::Style::warning ? QMessageBox::Warning : QMessageBox::Information,
                              qstr(alert.title), qstr(alert.title), QMessageBox::NoButton);
  box->setTextFormat(Qt::PlainText);
  box->setInformativeText(qstr(alert.message));
  box->addButton(qstr(alert.button), QMessageBox::AcceptRole);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // The headline reads as one, above its detail.
  if (auto* headline = box->findChild<QLabel*>("qt_msgbox_label"))
    headline->setFont(toQFont(FontSpec{TextStyle::headline, FontWeight::bold}));
  DeckBackdrop::underlay(box);
  return box;
}

void QtAlertPresenter::present(const Alert& alert) { makeBox(alert)->open(); }

}  // namespace nurlo::ui
