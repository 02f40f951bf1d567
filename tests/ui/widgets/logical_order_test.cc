#include "ui/widgets/logical_order.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QTextLayout>

namespace nurlo::ui {
namespace {

// Whether the text's characters lie from left to right in the order held
// when Qt lays it out on one line.
bool inOrder(const QString& text) {
  QTextLayout layout(text, QFont());
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(100000);
  layout.endLayout();
  qreal before = -1;
  for (int i = 0; i < text.size(); ++i) {
    // The marks that hold a line in order take no room.
    if (text.at(i).isLowSurrogate() || (i > 0 && (text.at(i - 1) == QChar(0x200E) || text.at(i - 1) == QChar(0x202D)))) {
      continue;
    }
    const qreal x = line.cursorToX(i);
    if (x <= before) return false;
    before = x;
  }
  return true;
}

TEST(LogicalOrder, EveryLineLaysOutLeftToRightInTheOrderHeld) {
  struct Case {
    const char* name;
    QString text;
    bool turnedBefore;  // whether Qt turns some of it round unheld
  };
  const Case cases[] = {
      {"Latin", "rm -rf ~/Documents", false},
      {"a Hebrew name and the digits beside it", QString::fromUtf8("/tmp/\u05D0\u05D1/1/2/\u05D2"), true},
      {"a line starting in Arabic", QString::fromUtf8("\u0645\u0631\u062D\u0628\u0627 1 2 done"), true},
  };
  for (const auto& c : cases) {
    const QString shown = LogicalOrder::shown(c.text);
    // Laid out, every character of the text follows the one before it.
    bool ordered = true;
    for (const QString& line : shown.split('\n')) ordered = ordered && inOrder(line);
    EXPECT_TRUE(ordered) << c.name;
    EXPECT_EQ(!inOrder(c.text), c.turnedBefore) << c.name;
    EXPECT_EQ(LogicalOrder::held(shown), c.text) << c.name;
    EXPECT_EQ(shown == c.text, !c.turnedBefore) << c.name;
  }
  // Each line of several is held in order on its own; a line without a
  // right-to-left character is left as it is.
  const QString lines = QString::fromUtf8("echo ok\n\u05D0 1 2\necho done");
  EXPECT_EQ(LogicalOrder::shown(lines), QString::fromUtf8("echo ok\n\u200E\u202D\u05D0 1 2\necho done"));
}

}  // namespace
}  // namespace nurlo::ui
