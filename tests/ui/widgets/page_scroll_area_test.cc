#include "ui/widgets/page_scroll_area.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace nurlo::ui {
namespace {

// A page taken down with the focus inside it: the focus leaves as its
// controls go, when the page is half taken down already, and the page is
// asked nothing then (a window closed as a card answered did this).
TEST(PageScrollArea, IsAskedNothingAsItGoesWithTheFocusInside) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* page = new PageScrollArea;
  auto* content = new QWidget;
  auto* field = new QLineEdit;
  (new QVBoxLayout(content))->addWidget(field);
  page->setWidget(content);
  page->setWidgetResizable(true);
  layout->addWidget(page);
  layout->addWidget(new QLineEdit);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  field->setFocus();
  ASSERT_TRUE(field->hasFocus());
  delete page;
  EXPECT_FALSE(window.findChild<PageScrollArea*>());
}

}  // namespace
}  // namespace nurlo::ui
