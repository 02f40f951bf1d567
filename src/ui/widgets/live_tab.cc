#include "ui/widgets/live_tab.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/motion_preference.h"
#include "ui/widgets/accessible_name.h"
#include "ui/widgets/deck_control_button.h"
#include "ui/widgets/deck_panel.h"
#include "ui/widgets/deck_surface.h"
#include "ui/widgets/deck_surface_frame.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/line_clamp_label.h"
#include "ui/widgets/logical_order.h"
#include "ui/widgets/on_screen_watch.h"
#include "ui/widgets/qt_animation_clock.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/tint_label.h"

namespace nurlo::ui {

using Destination = LiveScreenModel::Destination;

namespace {

// The most a row's client name takes of it; the call's summary keeps the rest.
constexpr int kWidestClient = 240;

Rgb controlTint(LiveScreenModel::ControlTint tint, const DeckTheme& theme) {
  switch (tint) {
    case LiveScreenModel::ControlTint::good: return theme.good;
    case LiveScreenModel::ControlTint::warn: return theme.warn;
    case LiveScreenModel::ControlTint::bad: return theme.bad;
  }
  return theme.accent;
}

DeckControlButton* controlButton(const DeckTheme& theme, const LiveScreenModel::Control& control, const char* name) {
  auto* button =
      new DeckControlButton(theme, control.title, control.symbol, controlTint(control.tint, theme), control.prominent);
  button->setObjectName(name);
  return button;
}

void apply(DeckControlButton& button, const LiveScreenModel::Control& control) {
  button.setProminent(control.prominent);
  button.setEnabled(control.enabled);
}

}  // namespace

// One of the four cards: title, value in its tone and a two-line detail on
// the deck's surface; a button only when it leads somewhere.
class LiveTab::InfoCardButton : public QAbstractButton {
 public:
  InfoCardButton(const DeckTheme& theme, const LiveScreenModel::InfoCard& card) : theme_(theme) {
    setObjectName(qstr(card.title).toLower() + "Card");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(6);
    title_ = new TintLabel(card.title, FontSpec{TextStyle::caption, FontWeight::semibold}, theme.textTertiary);
    title_->setObjectName("cardTitle");
    column->addWidget(title_);
    value_ = new TintLabel("", FontSpec{TextStyle::title3, FontWeight::semibold}, theme.textSecondary);
    value_->setObjectName("cardValue");
    column->addWidget(value_);
    detail_ = new LineClampLabel("", toQFont(FontSpec{TextStyle::caption}), toQColor(theme.textSecondary), 2);
    detail_->setObjectName("cardDetail");
    column->addWidget(detail_);
    column->addStretch(1);
    // Inside a button a label would take the button's text colour; these
    // keep their own tints.
    title_->setForegroundRole(QPalette::WindowText);
    value_->setForegroundRole(QPalette::WindowText);
    setCard(card);
  }

  void setCard(const LiveScreenModel::InfoCard& card) {
    destination_ = card.action;
    value_->setText(qstr(card.value));
    value_->setTint(theme_.tint(card.tone));
    value_->setProperty("tone", static_cast<int>(card.tone));
    detail_->setText(qstr(card.detail));
    // A card that leads nowhere is a button without an action, disabled and
    // read so; its words keep their colours, as it still has something to
    // say.
    const bool actionable = card.action != Destination::none;
    setEnabled(actionable);
    setFocusPolicy(actionable ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(actionable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setProperty("actionable", actionable);
    setAccessibleNameIfChanged(*this, qstr(card.title + ": " + card.value));
  }

  Destination destination() const { return destination_; }
  QString value() const { return value_->text(); }
  QString detail() const { return detail_->text(); }
  QColor valueColor() const { return value_->color(); }

  QSize sizeHint() const override { return layout()->sizeHint(); }
  QSize minimumSizeHint() const override { return layout()->minimumSize(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = surfacePath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), SurfaceShape::roundedRect, 16);
    paintDeckSurface(painter, shape, theme_, false);
    if (isDown()) painter.fillPath(shape, QColor(128, 128, 128, 30));
  }

 private:
  DeckTheme theme_;
  Destination destination_ = Destination::none;
  TintLabel* title_ = nullptr;
  TintLabel* value_ = nullptr;
  LineClampLabel* detail_ = nullptr;
};

// One of the latest calls: its kind's symbol, a one-line summary cut with
// an ellipsis where the row ends, and the client.
class LiveTab::RecentLine : public QWidget {
 public:
  explicit RecentLine(const DeckTheme& theme) : theme_(theme) {
    setObjectName("recentRow");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    symbol_ = new SymbolLabel("circle", TextStyle::callout, theme.textSecondary);
    symbol_->setObjectName("rowSymbol");
    symbol_->setFixedWidth(16);
    layout->addWidget(symbol_);
    summary_ = new LineClampLabel("", toQFont(FontSpec{TextStyle::callout}), toQColor(theme.textPrimary), 1);
    summary_->setObjectName("rowSummary");
    summary_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(summary_, 1);
    client_ = new ElidedLabel("", FontSpec{TextStyle::caption}, theme.textTertiary, kWidestClient);
    client_->setObjectName("rowClient");
    layout->addWidget(client_);
  }

  void present(const LiveScreenModel::RecentRow& row) {
    symbol_->setSymbol(row.symbol);
    symbol_->setTint(row.bad ? theme_.bad : theme_.textSecondary);
    setAccessibleNameIfChanged(*symbol_, qstr(row.kind));
    summary_->setText(LogicalOrder::shown(qstr(row.summary)));
    if (client_->text() != qstr(row.client)) client_->setText(qstr(row.client));
  }

 private:
  DeckTheme theme_;
  SymbolLabel* symbol_ = nullptr;
  LineClampLabel* summary_ = nullptr;
  ElidedLabel* client_ = nullptr;
};

LiveTab::LiveTab(kit::AgentService& service, const DeckTheme& theme, Options options, QWidget* parent)
    : QWidget(parent),
      service_(service),
      theme_(theme),
      options_(std::move(options)),
      clock_(options_.clock != nullptr ? *options_.clock : QtAnimationClock::shared()),
      model_(service) {
  setObjectName("liveTab");
  if (!options_.now) options_.now = [] { return std::chrono::system_clock::now(); };
  const bool reduceMotion =
      options_.reduceMotion.value_or(accessibilityDisplayShouldReduceMotion());

  auto* screen = new QVBoxLayout(this);
  screen->setContentsMargins(0, 0, 0, 0);
  screen->setSpacing(16);

  // The hero: the orb, then what is happening and the controls.
  auto* hero = new DeckSurfaceFrame(theme, SurfaceShape::roundedRect, 20, false);
  hero->setObjectName("hero");
  auto* heroRow = new QHBoxLayout(hero);
  heroRow->setContentsMargins(18, 18, 18, 18);
  heroRow->setSpacing(22);
  orb_ = new AgentOrb(service.status(), reduceMotion, &clock_, options_.now);
  heroRow->addWidget(orb_, 0, Qt::AlignVCenter);
  auto* words = new QVBoxLayout;
  words->setSpacing(8);
  words->addStretch(1);
  headline_ = new TintLabel("", FontSpec{TextStyle::title2, FontWeight::semibold}, theme.textPrimary);
  headline_->setObjectName("headline");
  words->addWidget(headline_);
  // Names the asker and its application, either as long as a client made
  // it: cut to the hero's width rather than widening it.
  detail_ = new ElidedLabel("", FontSpec{TextStyle::callout}, theme.textSecondary, QWIDGETSIZE_MAX);
  detail_->setObjectName("detail");
  words->addWidget(detail_);
  clockLabel_ = new TintLabel("", FontSpec{TextStyle::caption, std::nullopt, true}, theme.textTertiary);
  clockLabel_->setObjectName("clock");
  words->addWidget(clockLabel_);
  auto* controls = new QHBoxLayout;
  controls->setSpacing(8);
  showQuestion_ = controlButton(
      theme, LiveScreenModel::Control{"Show question", "questionmark.circle", LiveScreenModel::ControlTint::warn},
      "showQuestion");
  connect(showQuestion_, &QPushButton::clicked, this, [this] {
    if (options_.onShowQuestion) options_.onShowQuestion();
  });
  controls->addWidget(showQuestion_);
  start_ = controlButton(theme, model_.start(), "start");
  connect(start_, &QPushButton::clicked, this, [this] { model_.pressStart(); });
  controls->addWidget(start_);
  pause_ = controlButton(theme, LiveScreenModel::Control{"Pause", "pause.fill", LiveScreenModel::ControlTint::warn},
                         "pause");
  connect(pause_, &QPushButton::clicked, this, [this] { model_.pressPause(); });
  controls->addWidget(pause_);
  stop_ = controlButton(theme, model_.stop(), "stop");
  connect(stop_, &QPushButton::clicked, this, [this] { model_.pressStop(); });
  controls->addWidget(stop_);
  controls->addStretch(1);
  words->addLayout(controls);
  words->addStretch(1);
  heroRow->addLayout(words, 1);
  heroRow->addSpacing(8);
  screen->addWidget(hero);

  // The banner for required permissions still missing.
  banner_ = new DeckSurfaceFrame(theme, SurfaceShape::roundedRect, 12, false);
  banner_->setObjectName("permissionBanner");
  auto* bannerRow = new QHBoxLayout(banner_);
  bannerRow->setContentsMargins(14, 10, 14, 10);
  bannerRow->setSpacing(10);
  auto* warning = new SymbolLabel("exclamationmark.triangle.fill", TextStyle::callout, theme.warn);
  warning->setObjectName("bannerSymbol");
  bannerRow->addWidget(warning);
  bannerText_ = new TintLabel("", FontSpec{TextStyle::callout}, theme.textPrimary);
  bannerText_->setObjectName("bannerText");
  bannerRow->addWidget(bannerText_, 1);
  auto* openSettings = new QPushButton(LiveScreenModel::kOpenSettings);
  openSettings->setObjectName("openSettings");
  openSettings->setAccessibleName(LiveScreenModel::kOpenSettings);
  openSettings->setFont(toQFont(FontSpec{TextStyle::caption}));
  openSettings->setAutoDefault(false);
  connect(openSettings, &QPushButton::clicked, this, [this] { model_.openSettings(); });
  bannerRow->addWidget(openSettings);
  screen->addWidget(banner_);

  // The four cards.
  auto* cardRow = new QHBoxLayout;
  cardRow->setSpacing(14);
  for (const auto& card : model_.infoCards()) {
    auto* button = new InfoCardButton(theme, card);
    connect(button, &QAbstractButton::clicked, this, [this, button] { open(button->destination()); });
    cards_.push_back(button);
    cardRow->addWidget(button, 1, Qt::AlignTop);
  }
  screen->addLayout(cardRow);

  // The latest calls.
  auto* recent = new QWidget;
  recent->setObjectName("recent");
  recent->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* recentColumn = new QVBoxLayout(recent);
  recentColumn->setContentsMargins(0, 0, 0, 0);
  recentColumn->setSpacing(8);
  recentEmpty_ = new TintLabel(LiveScreenModel::kNoActivity, FontSpec{TextStyle::callout}, theme.textSecondary);
  recentEmpty_->setObjectName("recentEmpty");
  recentColumn->addWidget(recentEmpty_);
  auto* recentRows = new QVBoxLayout;
  recentRows->setSpacing(8);
  recentColumn->addLayout(recentRows);
  recent_ = std::make_unique<KeyedChildren<std::string, RecentLine>>(recentRows);
  auto* panel = new DeckPanel(theme, "Recent", recent, "Activity", [this] { open(Destination::activity); });
  // The panel spans the tab, so each row's client sits at its trailing edge.
  panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  panel->layout()->setAlignment(recent, Qt::Alignment());
  screen->addWidget(panel);
  screen->addStretch(1);

  subscription_ = service_.subscribe([this] { refresh(); });
  // Off the screen the clock stands; back on it, it reads the time afresh.
  onScreen_ = std::make_unique<OnScreenWatch>(*this, [this] { refreshClock(); });
  refresh();
}

LiveTab::~LiveTab() {
  service_.unsubscribe(subscription_);
  if (clockTick_) clock_.cancel(*clockTick_);
}

void LiveTab::open(Destination destination) const {
  const std::function<void()>* action = nullptr;
  switch (destination) {
    case Destination::activity: action = &options_.onOpenActivity; break;
    case Destination::clients: action = &options_.onOpenClients; break;
    case Destination::tools: action = &options_.onOpenTools; break;
    case Destination::none: break;
  }
  if (action != nullptr && *action) (*action)();
}

void LiveTab::refresh() {
  orb_->setStatus(service_.status());
  headline_->setText(qstr(model_.headline()));
  const auto detail = model_.detailLine();
  detail_->setText(qstr(detail.value_or("")));
  detail_->setVisible(detail.has_value());

  const bool asks = model_.showQuestion().has_value();
  const auto start = model_.start();
  const auto pause = model_.pause();
  const auto stop = model_.stop();
  // Those that stay first, so the focus can move on to one of them before
  // the others go.
  if (asks) showQuestion_->setVisible(true);
  if (start.enabled) apply(*start_, start);
  if (pause) pause_->setVisible(true);
  if (stop.enabled) apply(*stop_, stop);
  keepFocusAmongControls({{showQuestion_, asks}, {start_, start.enabled}, {pause_, pause.has_value()},
                          {stop_, stop.enabled}});
  showQuestion_->setVisible(asks);
  apply(*start_, start);
  pause_->setVisible(pause.has_value());
  apply(*stop_, stop);

  const auto banner = model_.permissionBanner();
  bannerText_->setText(qstr(banner.value_or("")));
  banner_->setVisible(banner.has_value());

  const auto cards = model_.infoCards();
  for (size_t i = 0; i < cards.size() && i < cards_.size(); ++i) cards_[i]->setCard(cards[i]);

  rebuildRecent();
  refreshClock();
}

// A control about to go (Stop once stopped, Start once running) hands the
// focus to the one that takes its place before it goes; Qt would otherwise
// send it to the window's first control, far from where the user works.
void LiveTab::keepFocusAmongControls(const std::vector<std::pair<QWidget*, bool>>& stays) {
  QWidget* focus = QApplication::focusWidget();
  const auto leaving = std::ranges::find_if(stays, [focus](const auto& each) { return each.first == focus; });
  if (focus == nullptr || leaving == stays.end() || leaving->second) return;
  // Start and Stop take each other's place, Pause gives way to Start;
  // otherwise the nearest control that stays.
  std::vector<QWidget*> successors;
  if (focus == stop_) successors = {start_, pause_};
  else if (focus == start_) successors = {stop_, pause_};
  else if (focus == pause_) successors = {start_, stop_};
  else successors = {start_, pause_, stop_};
  for (QWidget* next : successors) {
    const auto found = std::ranges::find_if(stays, [next](const auto& each) { return each.first == next; });
    if (found != stays.end() && found->second) {
      next->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
}

void LiveTab::refreshClock() {
  const auto label = model_.elapsedLabel(options_.now());
  clockLabel_->setText(qstr(label.value_or("")));
  clockLabel_->setVisible(label.has_value());
  scheduleClock();
}

// Ticks on the session's whole seconds, so the clock turns over when a
// second of the session has passed rather than a second after publication.
void LiveTab::scheduleClock() {
  const auto live = model_.live();
  if (!live || !model_.clockRuns() || !OnScreenWatch::isOnScreen(*this)) {
    if (clockTick_) clock_.cancel(*clockTick_);
    clockTick_.reset();
    return;
  }
  if (clockTick_) return;
  const double elapsed = std::chrono::duration<double>(options_.now() - live->startedAt).count();
  const double delay = elapsed < 0 ? -elapsed : 1 - (elapsed - std::floor(elapsed));
  clockTick_ = clock_.schedule(delay > 0 ? delay : 1, [this] {
    clockTick_.reset();
    refreshClock();
  });
}

void LiveTab::rebuildRecent() {
  const auto rows = model_.recentRows();
  recentEmpty_->setVisible(rows.empty());
  std::vector<std::string> ids;
  for (const auto& row : rows) ids.push_back(row.id.text());
  // A row still shown keeps its widgets, its words updated in place: a
  // screen reader keeps its place while calls come in.
  recent_->reconcile(
      ids, [this](const std::string&) { return new RecentLine(theme_); },
      [&](RecentLine& line, int index) { line.present(rows[static_cast<size_t>(index)]); });
}

}  // namespace nurlo::ui
