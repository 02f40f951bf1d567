#include "ui/widgets/logical_order.h"

namespace nurlo::ui::LogicalOrder {
namespace {

constexpr char16_t kMark = 0x200E;      // LEFT-TO-RIGHT MARK: the line's direction
constexpr char16_t kOverride = 0x202D;  // LEFT-TO-RIGHT OVERRIDE: every character's

bool isLineEnd(QChar c) { return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator; }

bool turnsAround(char32_t c) {
  switch (QChar::direction(c)) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirRLI:
    case QChar::DirFSI:
      return true;
    default:
      return false;
  }
}

}  // namespace

QString shown(const QString& text) {
  QString out;
  qsizetype lineStart = 0;
  bool turns = false;
  bool any = false;
  auto endLine = [&](qsizetype end) {
    if (turns) out.append(QChar(kMark)).append(QChar(kOverride));
    out += QStringView(text).sliced(lineStart, end - lineStart);
    any = any || turns;
    turns = false;
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (isLineEnd(c)) {
      endLine(i);
      out += c;
      lineStart = i + 1;
      continue;
    }
    if (turns) continue;
    char32_t point = c.unicode();
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      point = QChar::surrogateToUcs4(c, text.at(i + 1));
    }
    turns = turnsAround(point);
  }
  endLine(text.size());
  return any ? out : text;
}

QString held(QString shown) {
  shown.remove(QChar(kMark));
  shown.remove(QChar(kOverride));
  return shown;
}

}  // namespace nurlo::ui::LogicalOrder
