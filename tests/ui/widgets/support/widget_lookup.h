// Finding widgets the way accessibility and people do: by accessible name
// or visible text, under a root widget.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

namespace nurlo::testing {

inline QWidget* byAccessibleName(const QWidget& root, const QString& name) {
  for (auto* widget : root.findChildren<QWidget*>()) {
    if (widget->accessibleName() == name) return widget;
  }
  return nullptr;
}

inline QLabel* labelWithText(const QWidget& root, const QString& text) {
  for (auto* label : root.findChildren<QLabel*>()) {
    if (label->text() == text) return label;
  }
  return nullptr;
}

inline QStringList buttonTitles(const QWidget& root) {
  QStringList titles;
  for (auto* button : root.findChildren<QAbstractButton*>()) titles << button->text();
  return titles;
}

}  // namespace nurlo::testing
