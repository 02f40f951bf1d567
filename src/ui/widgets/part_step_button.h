// "Earlier part" and "Later part": the flat link-coloured steps under a text
// shown a part at a time (a card's preview or long fact, a chat message).
#pragma once

#include <QColor>
#include <QFont>
#include <QPushButton>
#include <QString>

namespace nurlo::ui {

// A step titled `title`, named `accessibleName` for a screen reader, drawn in
// `font` with `ink`.
QPushButton* partStepButton(const char* title, const QString& accessibleName, const QFont& font, const QColor& ink);

}  // namespace nurlo::ui
