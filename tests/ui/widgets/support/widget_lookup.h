// Finding widgets the way accessibility and people do: by accessible name
// or visible text, under a root widget.
#pragma once

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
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

// Runs one of the widget's accessible actions, as a screen reader does:
// false when the widget does not offer it.
inline bool doAccessibleAction(QWidget& widget, const QString& action) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&widget);
  QAccessibleActionInterface* actions = accessible ? accessible->actionInterface() : nullptr;
  if (!actions || !actions->actionNames().contains(action)) return false;
  actions->doAction(action);
  return true;
}

}  // namespace nurlo::testing
