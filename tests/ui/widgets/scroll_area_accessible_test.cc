#include "ui/widgets/scroll_area_accessible.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <functional>
#include <memory>

#include "ui/widgets/page_scroll_area.h"

namespace nurlo::ui {
namespace {

// A screen reader counts a page's parts, the page shrinks and its scroll bar
// goes, and the reader asks for the part it counted last: there is none, and
// the answer says so. Qt's own reading read past its list there and ended
// the application.
TEST(ScrollAreaAccessible, AReaderAskingForAPartThatWentIsToldThereIsNone) {
  ScrollAreaAccessible::install();
  struct Kind {
    const char* name;
    std::function<QScrollArea*()> make;
  };
  for (const Kind& kind : {Kind{"a page", [] { return new PageScrollArea; }},
                           Kind{"a plain scroll area", [] { return new QScrollArea; }}}) {
    std::unique_ptr<QScrollArea> area(kind.make());
    auto* content = new QWidget;
    content->setMinimumSize(100, 2000);
    area->setWidget(content);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->resize(300, 300);
    area->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(area.get()));
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(area.get());
    ASSERT_NE(read, nullptr) << kind.name;
    // Its view, then its scroll bar's container, as a reader always found.
    ASSERT_EQ(read->childCount(), 2) << kind.name;
    EXPECT_EQ(read->role(), QAccessible::Client) << kind.name;
    EXPECT_EQ(read->child(0)->object(), area->viewport()) << kind.name;
    EXPECT_EQ(read->child(1)->object(), area->verticalScrollBar()->parentWidget()) << kind.name;
    EXPECT_EQ(read->indexOfChild(read->child(1)), 1) << kind.name;

    content->setMinimumSize(100, 10);
    content->resize(100, 10);
    QApplication::processEvents();
    ASSERT_FALSE(area->verticalScrollBar()->isVisible()) << kind.name;
    EXPECT_EQ(read->childCount(), 1) << kind.name;
    for (const int gone : {1, 2, 100000, -1}) EXPECT_EQ(read->child(gone), nullptr) << kind.name << ", part " << gone;
    EXPECT_EQ(read->child(0)->object(), area->viewport()) << kind.name;
  }
}

}  // namespace
}  // namespace nurlo::ui
