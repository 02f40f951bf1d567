// Text laid out in the order it is held. A command, a URL or a path on a
// question is read as what will run: Qt's bidirectional layout would set a
// right-to-left run (a Hebrew name, the digits beside it) the other way
// round, and a line starting with one at the right edge, so the shown order
// could differ from the one that runs.
#pragma once

#include <QString>

namespace nurlo::ui::LogicalOrder {

// The text, each line that holds a right-to-left character led by a
// left-to-right mark and a left-to-right override, so the layout sets its
// characters from left to right in the order they are held. Lines without
// one come back as they are. The text's own direction characters must be
// shown as marks already: the two added are then the only ones it holds.
QString shown(const QString& text);

// The text without what `shown` added: what is copied.
QString held(QString shown);

}  // namespace nurlo::ui::LogicalOrder
