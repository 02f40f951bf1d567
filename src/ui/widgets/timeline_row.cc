/*
 * Lays out a rail, a symbol and two texts once, then fills them from an entry at each present().
 * One outcome colour goes to the dot, the symbol and the result word, so the three state the same
 * thing. A row can be presented again with a new value or a new place in the burst, so present()
 * sets everything that depends on either.
 */
#include "ui/widgets/timeline_row.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "kit/activity_kind.h"
#include "ui/screens/activity_screen_model.h"
#include "ui/widgets/accessible_name.h"
#include "ui/widgets/line_clamp_label.h"
#include "ui/widgets/logical_order.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/timeline_rail.h"
#include "ui/widgets/tint_label.h"

namespace nurlo::ui {

TimelineRow::TimelineRow(const DeckTheme& theme, QWidget* parent) : QWidget(parent), theme_(theme) {
  setObjectName("timelineRow");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  rail_ = new TimelineRail;
  row->addWidget(rail_);

  auto* bodyHost = new QWidget;
  body_ = new QVBoxLayout(bodyHost);
  body_->setContentsMargins(0, 0, 0, 10);
  body_->setSpacing(0);
  auto* line = new QHBoxLayout;
  line->setSpacing(8);
  symbol_ = new SymbolLabel("eye", TextStyle::body, theme.good);
  symbol_->setObjectName("kindSymbol");
  // One width for all symbols, so the summaries start at the same left edge.
  symbol_->setFixedWidth(16);
  line->addWidget(symbol_, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  summary_ = new LineClampLabel("", toQFont(FontSpec{TextStyle::callout}), toQColor(theme.textPrimary), 2);
  summary_->setObjectName("summary");
  texts->addWidget(summary_);
  result_ = new TintLabel("", FontSpec{TextStyle::caption2, FontWeight::semibold}, theme.good);
  result_->setObjectName("result");
  texts->addWidget(result_);
  line->addLayout(texts, 1);
  body_->addLayout(line);
  row->addWidget(bodyHost, 1, Qt::AlignTop);
}

void TimelineRow::present(const kit::ActivityEntry& entry, bool last) {
  setProperty("entryId", qstr(entry.id.text()));
  // Bad is tested before quiet and so wins over it; a result that is neither takes the good
  // colour.
  const Rgb outcome = ActivityScreenModel::isBad(entry.result)     ? theme_.bad
                      : ActivityScreenModel::isQuiet(entry.result) ? theme_.textSecondary
                                                                   : theme_.good;
  rail_->set(outcome, theme_.cardStroke, last);
  // Comes before the accessible name is set, because a changed symbol brings its own spoken name,
  // which would replace the kind's.
  symbol_->setSymbol(kit::symbolName(entry.kind));
  // Read out as the kind's own word: one picture stands for more than one
  // thing across the app.
  setAccessibleNameIfChanged(*symbol_, qstr(kit::label(entry.kind)));
  symbol_->setTint(outcome);
  summary_->setText(LogicalOrder::shown(qstr(entry.summary)));
  result_->setText(qstr(ActivityScreenModel::resultWord(entry.result)));
  // The word may be drawn in a nearby shade that reads better, while the symbol keeps the colour
  // as given.
  result_->setTint(outcome);
  // The gap belongs to the row and not to the layout around it, so the rail is as tall as text and
  // gap together and its line crosses the gap. It is set both ways, as a row stops being last when
  // an entry follows it.
  body_->setContentsMargins(0, 0, 0, last ? 0 : 10);
}

}  // namespace nurlo::ui
