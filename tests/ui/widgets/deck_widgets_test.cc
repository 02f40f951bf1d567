/*
 * Builds the deck's widgets one by one from a theme and compares what they really lay out, draw
 * and report with fixed expectations. Geometry, text and accessibility state are read straight
 * from the widgets, while colour and clipping checks render to an image and examine its pixels.
 * The tab bar tests share a fixture that owns the selected tab and a hand-driven clock, so a glide
 * can be stopped at an exact moment. Sizes must be set, and in most tests the widget shown, before
 * geometry is read. The last test writes one picture per colour scheme.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include "testing/manual_animation_clock.h"
#include "ui/widgets/appearance.h"
#include "ui/components/button_look.h"
#include "ui/widgets/deck_backdrop.h"
#include "ui/widgets/deck_chip.h"
#include "ui/widgets/deck_panel.h"
#include "ui/widgets/deck_status_card.h"
#include "ui/widgets/deck_tab_bar.h"
#include "ui/widgets/deck_title_row.h"
#include "ui/widgets/deck_well.h"
#include "ui/widgets/line_clamp_label.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/support/screenshot.h"
#include "ui/widgets/support/widget_lookup.h"
#include "ui/widgets/tint_label.h"
#include "ui/design/contrast.h"
#include "ui/design/metric.h"
#include <QPushButton>

namespace nurlo::ui {
namespace {

// Ends up in failure messages and in the screenshot's name, which keeps the light and dark
// pictures from overwriting each other.
const char* schemeName(ColorScheme scheme) { return scheme == ColorScheme::dark ? "dark" : "light"; }

// A blank widget of exactly this size, so any extra width measured around it belongs to the
// container. It has no parent when returned.
QWidget* fixedContent(int width, int height) {
  auto* content = new QWidget;
  content->setFixedSize(width, height);
  return content;
}

TEST(DeckContainers, WellSpansTheWidthAndPanelHugsItsContent) {
  const DeckTheme theme(ColorScheme::light);
  QWidget host;
  auto* column = new QVBoxLayout(&host);
  // Without this the layout's default margins would narrow the well, and its width could not be
  // compared with the host's 600 px.
  column->setContentsMargins(0, 0, 0, 0);
  auto* wellContent = fixedContent(100, 20);
  auto* well = new DeckWell(theme, wellContent);
  auto* panel = new DeckPanel(theme, "Flows", fixedContent(120, 20));
  int pressed = 0;
  auto* withAction = new DeckPanel(theme, "Flows", fixedContent(120, 20), "Add", [&] { ++pressed; });
  column->addWidget(well);
  column->addWidget(panel);
  column->addWidget(withAction);
  column->addWidget(new DeckPanel(theme, "Flows", fixedContent(120, 20), "", [&] { ++pressed; }));
  column->addWidget(new DeckPanel(theme, "Flows", fixedContent(120, 20), "Add"));
  host.resize(600, 400);
  // Showing the host runs its layout; the geometry read below is not final before that.
  host.show();

  EXPECT_EQ(well->width(), 600);
  EXPECT_EQ(wellContent->geometry().topLeft(), QPoint(12, 12));
  // In the same column the well fills all 600 px while the panel stops at 152: its 120 px content
  // plus 32 px of its own.
  EXPECT_EQ(panel->width(), 120 + 32);
  // Summed over the panels in the host, so a button turning up in a panel that should have none
  // raises the count above 1.
  int headerButtons = 0;
  for (auto* each : host.findChildren<DeckPanel*>()) {
    headerButtons += static_cast<int>(each->findChildren<QAbstractButton*>().size());
  }
  EXPECT_EQ(headerButtons, 1);  // only with both a title and an action
  withAction->findChild<QAbstractButton*>("panelAction")->click();
  EXPECT_EQ(pressed, 1);
}

TEST(DeckStatusCardWidget, LinesKeepTheirOrderAndLongLabelsStopAtTwoLines) {
  const DeckTheme theme(ColorScheme::light);
  // One unbroken word far wider than two lines of a 320 px card, so the label has to break inside
  // it and then cut it short.
  const std::string longLabel(400, 'w');
  DeckStatusCard card(theme, "PROTECTION",
                      {DeckStatusLine("Server running", AgentStatusTone::good, "checkmark.circle"),
                       DeckStatusLine(longLabel, AgentStatusTone::warn, "exclamationmark.triangle")},
                      "Checked a moment ago");
  card.resize(320, card.sizeHint().height());
  card.show();
  // Widgets here carry no meta-object of their own: find them by name.
  std::vector<LineClampLabel*> labels;
  for (auto* widget : card.findChildren<QWidget*>("statusLabel")) labels.push_back(dynamic_cast<LineClampLabel*>(widget));
  // A wrong count ends the test here, since the lines below index into the list.
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0]->text(), "Server running");
  // Asked at the width the layout gave the label, which is less than the card's 320 px once the
  // symbol and padding are taken off.
  const QStringList shown = labels[1]->visibleLines(labels[1]->width());
  ASSERT_EQ(shown.size(), 2);
  // U+2026 is the single ellipsis character, not three full stops.
  EXPECT_TRUE(shown[1].endsWith(QChar(0x2026)));
  EXPECT_TRUE(testing::labelWithText(card, "Checked a moment ago"));

  DeckStatusCard bare(theme, "PROTECTION", {});
  // Without a footnote the label is not created at all, rather than left blank.
  EXPECT_EQ(bare.findChild<QLabel*>("statusFootnote"), nullptr);
}

TEST(DeckTitleRowWidget, ChipCountsAndChatNeedsFlagAndCallback) {
  const DeckTheme theme(ColorScheme::light);
  int chats = 0;
  // The three rows split the two conditions for chat, the flag and the callback, and their counts
  // of 12, 1 and 0 also cover the plural, the singular and the wording for none.
  DeckTitleRow both(theme, 12, [] {}, [] {}, true, [&] { ++chats; });
  DeckTitleRow flagOnly(theme, 1, [] {}, [] {}, true);
  DeckTitleRow callbackOnly(theme, 0, [] {}, [] {}, false, [&] { ++chats; });
  EXPECT_TRUE(testing::labelWithText(both, "12 clients"));
  EXPECT_TRUE(testing::labelWithText(flagOnly, "1 client"));
  EXPECT_TRUE(testing::labelWithText(callbackOnly, "No clients"));
  ASSERT_TRUE(both.findChild<QAbstractButton*>("chat"));
  both.findChild<QAbstractButton*>("chat")->click();
  EXPECT_EQ(chats, 1);
  EXPECT_EQ(flagOnly.findChild<QAbstractButton*>("chat"), nullptr);
  EXPECT_EQ(callbackOnly.findChild<QAbstractButton*>("chat"), nullptr);
  // The name a screen reader hears and the tooltip are separate texts: this button is found as
  // "Account" but shows "Settings" on hover.
  auto* settings = testing::byAccessibleName(flagOnly, "Account");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->toolTip(), "Settings");
  // The property tells which symbol was asked for without comparing pixels.
  EXPECT_EQ(settings->property("symbolName").toString(), "gearshape");
}

// Member order matters. The bar is built from the clock, the theme and the selection, so they are
// declared before it; members are destroyed in reverse, so the bar also goes before what it refers
// to.
struct TabBarTest : ::testing::Test {
  testing::ManualAnimationClock clock;
  DeckTab selected = DeckTab::live;
  // Counts calls of the setter, which tells a press that wrote the same tab again from one that
  // wrote nothing.
  int writes = 0;
  DeckTheme theme{ColorScheme::light};
  // The bar holds no selection the test must mirror: it reads through the first function and
  // writes through the second. A test that assigns selected directly bypasses the setter and has
  // to call selectionChanged() itself.
  DeckTabBar bar{theme,
                 {[this] { return selected; },
                  [this](DeckTab tab) {
                    selected = tab;
                    ++writes;
                  }},
                 "All systems protected",
                 AgentStatusTone::good,
                 "0.3.0",
                 [] {},
                 clock};

  // Sized and shown here so that each test finds the tab buttons at their final places.
  TabBarTest() {
    bar.resize(1180, bar.sizeHint().height());
    bar.show();
  }
  QColor primary() const { return toQColor(theme.textPrimary); }
  // The secondary text dimmed to 0.78 over the bar, taken just dark enough
  // to read at 4.5:1 there: the kit's tab style.
  QColor secondaryDimmed() const { return toQColor(buttonLook(ButtonStyle::tab, theme).ink); }
};

TEST_F(TabBarTest, PressingAnotherTabRecoloursBothAndGlidesThePill) {
  // Start and target are both copied before the press, since the frame starts moving with it.
  const PillFrame from = bar.pillFrame();
  const QRect target = bar.tabButton(DeckTab::flows)->geometry();
  EXPECT_EQ(from.x, bar.tabButton(DeckTab::live)->geometry().x());
  EXPECT_EQ(bar.tabTextColor(DeckTab::live), primary());

  QTest::mouseClick(bar.tabButton(DeckTab::flows), Qt::LeftButton);
  EXPECT_EQ(selected, DeckTab::flows);
  EXPECT_EQ(bar.tabTextColor(DeckTab::flows), primary());
  EXPECT_EQ(bar.tabTextColor(DeckTab::live), secondaryDimmed());
  EXPECT_TRUE(bar.tabButton(DeckTab::flows)->isChecked());
  EXPECT_FALSE(bar.tabButton(DeckTab::live)->isChecked());

  // Time moves only when the test says so, which makes a frame in mid-glide repeatable on a slow
  // machine.
  clock.advance(0.1);
  const double share = Spring{}.value(0.1);
  // The pill covers the spring's share of the distance. With a start of 20, a target of 120 and a
  // share of 0.4 it would stand at 20 + 100 * 0.4 = 60. The share comes from a default Spring, so
  // giving the pill another spring means changing it here too.
  EXPECT_NEAR(bar.pillFrame().x, from.x + (target.x() - from.x) * share, 1e-6);
  clock.advance(1);
  // Compared exactly, without a tolerance: a finished glide must rest on the button's own
  // geometry, not merely close to it.
  EXPECT_EQ(bar.pillFrame().x, target.x());
  EXPECT_EQ(bar.pillFrame().width, target.width());
}

TEST_F(TabBarTest, PressingTheSelectedTabChangesNothingVisible) {
  const PillFrame before = bar.pillFrame();
  QTest::mouseClick(bar.tabButton(DeckTab::live), Qt::LeftButton);
  // The press still reaches the setter; it is the picture that must stay as it was.
  EXPECT_EQ(writes, 1);
  clock.advance(0.05);
  EXPECT_EQ(bar.pillFrame(), before);
  EXPECT_EQ(bar.tabTextColor(DeckTab::live), primary());
  // No callback may be left waiting on the clock: a glide from a place to itself would look right
  // yet keep asking for frames.
  EXPECT_EQ(clock.pendingCount(), 0u);
}

// A screen reader meets the tabs as page tabs in a page tab list, the one
// shown selected, and its Press chooses one. The press is answered before the
// page changes, as a button's is: a screen reader waits for that answer only
// briefly, and building a page can take longer on a busy machine.
TEST_F(TabBarTest, AScreenReaderReadsPageTabsAndItsPressChoosesOne) {
  // Qt caches and owns these interfaces, so they are not deleted here. The result is used
  // unchecked, so the object must have one.
  auto role = [](QObject* object) { return QAccessible::queryAccessibleInterface(object)->role(); };
  auto selectedState = [](QObject* object) { return QAccessible::queryAccessibleInterface(object)->state().selected; };
  EXPECT_EQ(role(bar.tabButton(DeckTab::flows)), QAccessible::PageTab);
  // The list role sits on the buttons' direct parent, so a widget inserted between them would
  // break this.
  EXPECT_EQ(role(bar.tabButton(DeckTab::flows)->parent()), QAccessible::PageTabList);
  EXPECT_TRUE(selectedState(bar.tabButton(DeckTab::live)));
  EXPECT_FALSE(selectedState(bar.tabButton(DeckTab::flows)));
  // As a Qt button the live tab is checked, but to a screen reader it reports selected and not
  // checked.
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(bar.tabButton(DeckTab::live))->state().checked);

  const QString press = QAccessibleActionInterface::pressAction();
  ASSERT_TRUE(testing::doAccessibleAction(*bar.tabButton(DeckTab::flows), press));
  // Still the old tab straight after the action returns: the choice is made later from the event
  // loop, which the wait below runs for up to two seconds.
  EXPECT_EQ(selected, DeckTab::live);
  EXPECT_TRUE(QTest::qWaitFor([&] { return selected == DeckTab::flows; }, 2000));
  EXPECT_TRUE(selectedState(bar.tabButton(DeckTab::flows)));
  EXPECT_FALSE(selectedState(bar.tabButton(DeckTab::live)));
  // Pressing the chosen tab again does not take the choice away.
  ASSERT_TRUE(testing::doAccessibleAction(*bar.tabButton(DeckTab::flows), press));
  // No change is expected, so there is no condition to wait for. The fixed wait gives the deferred
  // press time to run; without it the checks would pass before the press had any effect.
  QTest::qWait(200);
  EXPECT_EQ(selected, DeckTab::flows);
  EXPECT_TRUE(selectedState(bar.tabButton(DeckTab::flows)));
}

TEST_F(TabBarTest, TabsAreNamedByTitleAndAnOwnerSelectionJumps) {
  EXPECT_EQ(bar.tabButton(DeckTab::connections)->accessibleName(), "Clients");
  selected = DeckTab::tools;
  bar.selectionChanged();
  // The clock has not been advanced, so standing at the new tab already means the pill jumped
  // instead of gliding.
  EXPECT_EQ(bar.pillFrame().x, bar.tabButton(DeckTab::tools)->geometry().x());
  EXPECT_EQ(bar.tabTextColor(DeckTab::tools), primary());
  auto* overflow = testing::byAccessibleName(bar, "Account");
  ASSERT_TRUE(overflow);
  EXPECT_EQ(overflow->toolTip(), "More");
}

TEST(DeckSurfaceFrameWidget, InteractiveLooksExactlyLikeNotInteractive) {
  const DeckTheme theme(ColorScheme::dark);
  DeckSurfaceFrame plain(theme, SurfaceShape::capsule, 0, false);
  DeckSurfaceFrame interactive(theme, SurfaceShape::capsule, 0, true);
  plain.resize(120, 30);
  interactive.resize(120, 30);
  // Image equality covers size as well as pixels, which is why both frames are given the same size
  // first.
  EXPECT_EQ(plain.grab().toImage(), interactive.grab().toImage());
}

TEST(DeckChipWidget, WithoutASymbolOnlyTheTextWithTheSameInsets) {
  const DeckTheme theme(ColorScheme::light);
  DeckChip bare(theme, "No clients");
  DeckChip withSymbol(theme, "No clients", std::string("personalhotspot"));
  EXPECT_EQ(bare.findChild<QLabel*>("chipSymbol"), nullptr);
  ASSERT_TRUE(withSymbol.findChild<QLabel*>("chipSymbol"));
  EXPECT_EQ(withSymbol.findChild<QLabel*>("chipSymbol")->property("symbolName").toString(), "personalhotspot");
  // The chip is never shown, so it has to be sized to its hint before the position of its text
  // means anything.
  bare.adjustSize();
  EXPECT_EQ(bare.findChild<QLabel*>("chipText")->geometry().left(), 10);
  EXPECT_LT(bare.sizeHint().width(), withSymbol.sizeHint().width());
}

TEST_F(TabBarTest, StatusGroupKeepsItsWidthAndALongTextStaysOnOneLine) {
  auto* group = bar.findChild<QWidget*>("statusGroup");
  ASSERT_TRUE(group);
  // The space around the group is held at 140 px or more even when the words are short, and the
  // group starts at its left edge.
  EXPECT_GE(group->parentWidget()->width(), 140);
  EXPECT_EQ(group->x(), 0);

  // This bar's setter drops what it is given and its getter answers live, so its selection cannot
  // change.
  DeckTabBar wordy(theme, {[] { return DeckTab::live; }, [](DeckTab) {}}, std::string(300, 'x'),
                   AgentStatusTone::warn, "0.3.0", [] {}, clock);
  wordy.resize(1180, wordy.sizeHint().height());
  wordy.show();
  auto* text = dynamic_cast<LineClampLabel*>(wordy.findChild<QWidget*>("statusText"));
  ASSERT_TRUE(text);
  const QStringList lines = text->visibleLines(text->width());
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].endsWith(QChar(0x2026)));
}

// A status word in any of the kit's tints reads at 4.5:1 on every ground of
// the deck, light and dark; its symbol keeps the tint itself.
// A command or path wraps between its words, never at a hyphen inside one
// ("-print" cut as "-" and "print" reads as two words), and every character
// is drawn as written, with nothing added.
TEST(LineClampLabelWidget, WrapsAtSpacesNeverInsideAHyphenatedToken) {
  const QString command = "find ~/Documents -name '*.tmp' -mtime +30 -print -delete && echo done-and-dusted "
                          "https://example.com/reports/board-pack/appendix-c";
  // The limit of 20 lines keeps the clamp out of the way: a line cut short would lose characters
  // and fail the comparison below.
  LineClampLabel label(command, toQFont(FontSpec{TextStyle::callout}), Qt::black, 20);
  const QFontMetrics metrics(label.font());
  // The widest token sets the narrowest width at which no token has to be broken. Below it a break
  // inside a word could not be avoided.
  int longestToken = 0;
  for (const QString& token : command.split(' ')) longestToken = std::max(longestToken, metrics.horizontalAdvance(token));
  // Each pixel width is tried because a bad break shows only where a hyphen happens to land at the
  // edge. The upper bound must stay above the longest token, or there is nothing to loop over.
  for (int width = longestToken + 1; width <= 400; ++width) {
    const QStringList lines = label.visibleLines(width);
    for (qsizetype line = 0; line + 1 < lines.size(); ++line)
      EXPECT_FALSE(lines[line].endsWith('-')) << "at " << width << " px: " << lines.join(" | ").toStdString();
    // A wrap swallows the space it breaks at, so spaces are removed from both sides: "a b" wrapped
    // into "a" and "b" joins to "ab", and so does the original. Anything else lost or added still
    // shows.
    EXPECT_EQ(lines.join("").remove(' '), QString(command).remove(' ')) << "at " << width << " px";
  }
}

// Ink of anything but white in the image.
int inked(const QImage& image) {
  // Softened edge pixels count as ink too. The comparison includes alpha, so the image has to be
  // opaque, as the RGB32 ones below are.
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
  return count;
}

// A caption shows every character it holds: what lies below the baseline
// (an underscore of "NURLO_ASSISTANT_ENDPOINT", a comma, a descender) is
// drawn whole on every line, the one a clamp cuts short too. The reference
// is the same lines drawn with room to spare.
TEST(LineClampLabelWidget, DrawsWhatLiesBelowTheBaseline) {
  const QString instruction = "Set NURLO_ASSISTANT_ENDPOINT to a local model server, then start Nurlo again.";
  const struct {
    const char* what;
    QString text;
    TextStyle style;
    // Together with the width this picks the layout: the same caption, limited to two lines, gets
    // 1000 px to fit on one, 260 to wrap and 150 to be cut.
    int maxLines;
    int width;
  } cases[] = {
      {"an underscore alone", "_", TextStyle::caption, 1, 40},
      {"a caption on one line", instruction, TextStyle::caption, 2, 1000},
      {"a caption over two lines", instruction, TextStyle::caption, 2, 260},
      {"a caption cut short on its last line", instruction, TextStyle::caption, 2, 150},
      {"a callout cut short on its one line", instruction, TextStyle::callout, 1, 200},
      {"a callout over two lines", instruction, TextStyle::callout, 2, 300},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.what);
    LineClampLabel label(one.text, toQFont(FontSpec{one.style}), Qt::black, one.maxLines);
    // The label gets exactly the height it asks for at this width. If it asked for too little, the
    // last line's descenders would be clipped here.
    label.resize(one.width, label.heightForWidth(one.width));
    QImage shown(label.size(), QImage::Format_RGB32);
    shown.fill(Qt::white);
    // Leaving out the window background flag keeps the label's own background off the white, so
    // only text counts as ink.
    label.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);

    const QStringList lines = label.visibleLines(one.width);
    const QFontMetrics metrics(label.font());
    // Each line gets three line heights and 40 px of spare width. With a height of 16 and two
    // lines the image is 96 px tall with baselines at 16 and 64, so nothing below a baseline meets
    // the next line or the border.
    QImage room(one.width + 40, static_cast<int>(lines.size()) * 3 * metrics.height(), QImage::Format_RGB32);
    room.fill(Qt::white);
    {
      // The scope ends the painter before the image is read.
      QPainter painter(&room);
      painter.setPen(Qt::black);
      painter.setFont(label.font());
      for (qsizetype i = 0; i < lines.size(); ++i)
        painter.drawText(0, static_cast<int>(i * 3 + 1) * metrics.height(), lines[i]);
    }
    // A blank reference would let the comparison below pass whatever the label drew.
    ASSERT_GT(inked(room), 0);
    // Clipping only takes ink away, so a smaller count than the reference means part of the text
    // is missing.
    EXPECT_GE(inked(shown), inked(room)) << lines.join(" | ").toStdString() << " drawn " << label.height()
                                         << " px high";
  }
}

TEST(TintLabelWidget, StatusWordsReadOnEveryGroundOfTheDeck) {
  for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
    const DeckTheme theme(scheme);
    const std::pair<const char*, Tint> words[] = {
        {"Access granted", SystemColor::green}, {"Required", SystemColor::red},    {"Protected", SystemColor::orange},
        {"Offline", SystemColor::orange},       {"Connected", theme.good},        {"Running", theme.good},
        {"Done", theme.good},                   {"Failed", theme.bad},            {"Paused", theme.warn},
        {"Live", theme.accent},                 {"Not set up", theme.textTertiary}, {"Hint", SystemColor::tertiary}};
    // Three flat surfaces plus the top and bottom colours at 0 to 3 layers make 3 + 4 * 2 = 11
    // grounds, and each of the 12 words is held against all of them in both schemes.
    std::vector<Rgb> grounds{theme.panel, theme.card, theme.chip};
    for (int layers = 0; layers <= 3; ++layers) {
      grounds.push_back(deckGrounds(theme, layers).top);
      grounds.push_back(deckGrounds(theme, layers).bottom);
    }
    for (const auto& [word, tint] : words) {
      TintLabel label(word, FontSpec{TextStyle::caption}, tint);
      // The label learns the scheme from its palette alone, so this has to come before its ink is
      // read.
      label.setPalette(paletteFor(scheme));
      const QColor ink = label.palette().color(QPalette::WindowText);
      const Rgb shown{ink.redF(), ink.greenF(), ink.blueF(), 1};
      for (const Rgb ground : grounds) {
        EXPECT_GE(contrastRatio(shown, ground), kTextContrast) << word << " " << schemeName(scheme);
      }
      SymbolLabel symbol("checkmark.circle.fill", TextStyle::caption, tint);
      symbol.setPalette(paletteFor(scheme));
      // The symbol must match its tint exactly, whereas the word's ink may differ from it as long
      // as it reaches the contrast.
      EXPECT_EQ(symbol.palette().color(QPalette::WindowText), toQColor(tint, scheme == ColorScheme::dark)) << word;
    }
  }
}

// Whatever its font, a push button is a pointer's target tall.
TEST(KitStyle, PushButtonsAreAtLeastATargetTall) {
  for (const TextStyle style : {TextStyle::caption2, TextStyle::caption, TextStyle::callout, TextStyle::body}) {
    QPushButton button("Connect");
    button.setFont(toQFont(FontSpec{style}));
    // Read from the hint, which a layout starts from, so the button need not be shown. The style
    // is cast because a scoped enum has no stream output.
    EXPECT_GE(button.sizeHint().height(), Metric::minTarget) << static_cast<int>(style);
  }
}

// A field's edge marks it on every ground of the deck, in either appearance.
TEST(KitStyle, TextFieldsHaveAnEdgeThatReadsOnEveryGround) {
  for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
    const DeckTheme theme(scheme);
    QLineEdit field;
    field.setPalette(paletteFor(scheme));
    field.resize(200, Metric::minTarget);
    const QImage image = field.grab().toImage();
    // One point on each side: columns run from 0 to 199 in a 200 px field, and the middle of a
    // side avoids the corners. Row 14 exists only while minTarget is above 14.
    for (const QPoint at : {QPoint(100, 0), QPoint(100, field.height() - 1), QPoint(0, 14), QPoint(199, 14)}) {
      const QColor edge = image.pixelColor(at);
      const Rgb shown{edge.redF(), edge.greenF(), edge.blueF(), 1};
      for (int layers = 0; layers <= 2; ++layers) {
        for (const Rgb ground : {deckGrounds(theme, layers).top, deckGrounds(theme, layers).bottom}) {
          EXPECT_GE(contrastRatio(shown, ground), kMarkContrast)
              << schemeName(scheme) << " at " << at.x() << "," << at.y() << " over " << layers << " layers";
        }
      }
    }
  }
}

// The tab bar's status words read at 4.5:1 in every tone, over the
// backdrop as the main window draws it; the dot beside them keeps the tone.
TEST(DeckTabBarWidget, StatusWordsReadInEveryTone) {
  testing::ManualAnimationClock clock;
  auto rgbOf = [](QColor c) { return Rgb{c.redF(), c.greenF(), c.blueF(), 1}; };
  const std::pair<const char*, AgentStatusTone> lines[] = {{"Emergency stop is on", AgentStatusTone::warn},
                                                           {"All systems protected", AgentStatusTone::good},
                                                           {"Acting", AgentStatusTone::live},
                                                           {"Offline", AgentStatusTone::neutral}};
  for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
    const DeckTheme theme(scheme);
    for (const auto& [words, tone] : lines) {
      QWidget window;
      window.setPalette(paletteFor(scheme));
      // The backdrop is a plain child outside the layout, so it is resized by hand to fill the
      // window and lowered beneath the bar.
      auto* backdrop = new DeckBackdrop(&window);
      auto* column = new QVBoxLayout(&window);
      column->setContentsMargins(0, 0, 0, 0);
      auto* bar = new DeckTabBar(theme, {[] { return DeckTab::live; }, [](DeckTab) {}}, words, tone, "0.3.0", [] {},
                                 clock);
      column->addWidget(bar);
      window.resize(1180, bar->sizeHint().height());
      backdrop->resize(window.size());
      backdrop->lower();
      window.show();
      // Grabbing the window rather than the bar puts the words on the backdrop they are read
      // against.
      const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
      auto* text = window.findChild<QWidget*>("statusText");
      ASSERT_TRUE(text);
      // Mapped to the window, because that is what the image shows.
      const QRect area(text->mapTo(&window, QPoint(0, 0)), text->size());
      std::map<QRgb, int> counts;
      // QRect's bottom() and right() are the last row and column inside it, hence the inclusive
      // bounds: a top of 10 and a height of 20 give a bottom of 29.
      for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y)];
      // The commonest colour in the text's rectangle is taken as the ground, as thin strokes cover
      // less of it than the space around them.
      const QRgb ground = std::ranges::max_element(counts, {}, [](const auto& e) { return e.second; })->first;
      // 1 is the contrast of a colour with itself, so words that were not drawn at all would fail.
      double ratio = 1;
      // Softened edges blend ink with ground and understate the contrast, so the strongest pixel
      // stands for the ink.
      for (const auto& [pixel, count] : counts) ratio = std::max(ratio, contrastRatio(rgbOf(QColor(pixel)), rgbOf(QColor(ground))));
      EXPECT_GE(ratio, kTextContrast) << words << " " << schemeName(scheme);
    }
  }
}

TEST(DeckWidgets, Screenshots) {
  testing::ManualAnimationClock clock;
  for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
    const DeckTheme theme(scheme);
    QWidget window;
    window.setPalette(paletteFor(scheme));
    auto* backdrop = new DeckBackdrop(&window);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new DeckTitleRow(theme, 3, [] {}, [] {}, true, [] {}));
    DeckTab selected = DeckTab::activity;
    column->addWidget(new DeckTabBar(theme, {[&] { return selected; }, [&](DeckTab tab) { selected = tab; }},
                                     "All systems protected", AgentStatusTone::good, "0.3.0", [] {}, clock));
    // Created without a parent; column takes it over when it is added below.
    auto* cards = new QHBoxLayout;
    cards->setContentsMargins(18, 0, 18, 18);
    cards->addWidget(new DeckStatusCard(
        theme, "PROTECTION",
        {DeckStatusLine("Server running on stdio", AgentStatusTone::good, "checkmark.circle"),
         DeckStatusLine("Claude Desktop is acting in Safari", AgentStatusTone::live, "cursorarrow.rays"),
         DeckStatusLine("Screen Recording not granted", AgentStatusTone::warn, "exclamationmark.triangle"),
         DeckStatusLine("Not running", AgentStatusTone::neutral, "xmark.circle")},
        "Emergency stop: ⌃ ⌥ ⇧ ESC"));
    auto* chip = new QVBoxLayout;
    chip->addWidget(new DeckChip(theme, "No clients", "personalhotspot"));
    chip->addWidget(new DeckChip(theme, "Text only"));
    chip->addWidget(new DeckPanel(theme, "Flows", new QLabel("Panel content"), "Add", [] {}));
    chip->addWidget(new DeckWell(theme, new QLabel("Well content")));
    cards->addLayout(chip);
    column->addLayout(cards);
    // Takes up the spare height, which leaves the bottom of the window as bare backdrop for the
    // pixel checks at the end.
    column->addStretch(1);
    window.resize(1180, 420);
    backdrop->resize(window.size());
    backdrop->lower();
    window.show();
    const QImage image(testing::saveScreenshot(window, QString("deck-%1").arg(schemeName(scheme))));
    // The pixel reads below need a real image, so the test stops here without one.
    ASSERT_FALSE(image.isNull());
    // The backdrop's gradient runs from windowTop to windowBottom.
    EXPECT_NEAR(image.pixelColor(1, image.height() - 2).lightness(), toQColor(theme.windowTop).lightness(), 3);
    // Along the bottom row the left end is held to windowTop and the right end to windowBottom,
    // each one pixel in from the border, with 3 steps of leeway on the 0 to 255 lightness scale.
    EXPECT_NEAR(image.pixelColor(image.width() - 2, image.height() - 2).lightness(),
                toQColor(theme.windowBottom).lightness(), 3);
  }
}

}  // namespace
}  // namespace nurlo::ui
