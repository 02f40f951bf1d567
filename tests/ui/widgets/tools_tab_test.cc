// The Tools tab over the preview service and over a service without tools,
// with screenshots in light and dark.
#include "ui/widgets/tools_tab.h"

#include <gtest/gtest.h>

#include <QVBoxLayout>

#include "support/main_queue.h"
#include "testing/fake_chat_service.h"
#include "ui/mock/mock_agent_service.h"
#include "ui/widgets/appearance.h"
#include "ui/widgets/deck_backdrop.h"
#include "ui/widgets/line_clamp_label.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/support/screenshot.h"
#include "ui/widgets/tint_label.h"

namespace nurlo::ui {
namespace {

// Puts the Tools tab in a shown 900 by 620 backdrop window and reads it back through the object
// names of its child widgets. Symbols, titles, tool names and risk tags are looked up by position,
// so their order in the tab is part of what is checked. One test runs the preview service in both
// schemes and saves a screenshot of each; the other runs a service without tools.
struct Tools {
  Tools(kit::AgentService& service, ColorScheme scheme) : tab(new ToolsTab(service, DeckTheme(scheme))) {
    host.setPalette(paletteFor(scheme));
    auto* margin = new QVBoxLayout(&host);
    margin->setContentsMargins(24, 24, 24, 24);
    margin->addWidget(tab);
    // Takes the spare height below the tab, so the panels keep their own height instead of
    // stretching with the window.
    margin->addStretch(1);
    host.resize(900, 620);
    host.show();
  }
  DeckBackdrop host;
  // Owned by the host: adding it to the host's layout makes it a child widget, so it is not
  // deleted here.
  ToolsTab* tab;
};

TEST(ToolsTabWidget, PreviewShowsThreeGroupsOnAndSixTaggedTools) {
  for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
    MockAgentService service(kit::AgentStatus::acting);
    Tools tools(service, scheme);
    const DeckTheme theme(scheme);

    const auto symbols = tools.tab->findChildren<TintLabel*>("groupSymbol");
    ASSERT_EQ(symbols.size(), 4);
    QStringList titles;
    for (auto* title : tools.tab->findChildren<QLabel*>("groupTitle")) titles << title->text();
    EXPECT_EQ(titles, (QStringList{"Screenshot", "Mouse & Keyboard", "Apps & Files", "Shell"}));
    // An accent symbol marks a group that is on. Shell, at index 3, is the one that is off and
    // gets the tertiary text colour.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(symbols[i]->color(), toQColor(theme.accent)) << i;
    EXPECT_EQ(symbols[3]->color(), toQColor(theme.textTertiary));
    EXPECT_EQ(symbols[3]->property("symbolName").toString(), "terminal");

    const auto names = tools.tab->findChildren<QLabel*>("toolName");
    const auto tags = tools.tab->findChildren<TintLabel*>("riskTag");
    ASSERT_EQ(names.size(), 6);
    ASSERT_EQ(tags.size(), 6);
    EXPECT_EQ(names[4]->text(), "Shell");
    EXPECT_EQ(tags[4]->text(), "HIGH");
    EXPECT_EQ(tags[4]->color(), TintLabel::inkFor(theme.bad, theme.isDark));
    EXPECT_EQ(tags[0]->text(), "LOW");
    EXPECT_EQ(tags[0]->color(), TintLabel::inkFor(theme.textSecondary, theme.isDark));
    EXPECT_EQ(tags[2]->text(), "MEDIUM");
    EXPECT_EQ(tags[2]->color(), TintLabel::inkFor(theme.warn, theme.isDark));
    // The panels stay top-aligned although Catalog is longer.
    EXPECT_EQ(tools.tab->findChild<QWidget*>("groupsPanel")->y(), tools.tab->findChild<QWidget*>("catalogPanel")->y());
    testing::saveScreenshot(tools.host, scheme == ColorScheme::light ? "tools_light" : "tools_dark");
  }
  MainQueue::drain();
}

TEST(ToolsTabWidget, NoToolsDimsEveryGroupAndEmptiesTheCatalog) {
  testing::FakeChatService service;
  Tools tools(service, ColorScheme::light);
  const DeckTheme theme(ColorScheme::light);
  for (auto* symbol : tools.tab->findChildren<TintLabel*>("groupSymbol")) {
    EXPECT_EQ(symbol->color(), toQColor(theme.textTertiary));
  }
  EXPECT_TRUE(tools.tab->findChildren<QWidget*>("toolWell").isEmpty());
  // An empty catalog keeps its panel. isVisible can hold here because the host window was shown.
  EXPECT_TRUE(tools.tab->findChild<QWidget*>("catalogPanel")->isVisible());
}

}  // namespace
}  // namespace nurlo::ui
