/*
 * Replaces what the system clipboard holds with the given UTF-8 text, through one shared object
 * made on first use.
 */
#include "ui/widgets/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include "ui/widgets/qt_design.h"

namespace nurlo::ui {

Clipboard& QtClipboard::shared() {
  static QtClipboard clipboard;
  return clipboard;
}

void QtClipboard::putText(const std::string& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(qstr(text));
}

}  // namespace nurlo::ui
