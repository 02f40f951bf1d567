#include "ui/widgets/qt_alert_presenter.h"

#include <QMessageBox>

#include "ui/widgets/qt_design.h"

namespace nurlo::ui {

void QtAlertPresenter::present(const Alert& alert) {
  auto* box = new QMessageBox(alert.style == Alert::Style::warning ? QMessageBox::Warning : QMessageBox::Information,
                              qstr(alert.title), qstr(alert.message), QMessageBox::NoButton);
  box->addButton(qstr(alert.button), QMessageBox::AcceptRole);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

}  // namespace nurlo::ui
