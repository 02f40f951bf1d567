// A hyphen inside or at the start of a word or a token ("xdg-open", a
// folder's name, a command's "-print") is no place to break a line: a command or a path cut
// there reads as two. Text laid out for the screen takes a word joiner after
// each such hyphen; what is copied or spoken goes without them.
#pragma once

#include <QChar>
#include <QString>

namespace nurlo::ui {

// Stops a line from breaking where it stands, and draws nothing.
inline constexpr QChar kWordJoiner(0x2060);

QString unbrokenAtHyphens(const QString& text);

inline QString withoutJoiners(QString text) { return text.remove(kWordJoiner); }

}  // namespace nurlo::ui
