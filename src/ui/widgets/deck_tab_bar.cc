#include "ui/widgets/deck_tab_bar.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QPainter>

#include "ui/components/button_look.h"
#include "ui/widgets/deck_icon_button.h"
#include "ui/widgets/line_clamp_label.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/tint_label.h"

namespace nurlo::ui {

namespace {
constexpr double kFrameInterval = 1.0 / 60;
const FontSpec kTabTitleFont{TextStyle::callout, FontWeight::semibold};
const FontSpec kTabSymbolFont{TextStyle::body, FontWeight::semibold};
}  // namespace

// One tab: its symbol and title, plain (no bezel of its own); the pill
// behind the selected one is drawn by the group.
class DeckTabBar::TabButton : public QAbstractButton {
 public:
  TabButton(DeckTab tab, QWidget* parent) : QAbstractButton(parent), tab_(tab) {
    setText(qstr(title(tab)));
    setAccessibleName(text());
    setObjectName(QString("tab-") + qstr(id(tab)));
    setProperty("symbolName", qstr(symbol(tab)));
    setCheckable(true);  // carries the selected state, read as a page tab's
    setAutoExclusive(false);
    // Reached by Tab like every control; Space shows the tab.
    setFocusPolicy(Qt::StrongFocus);
    setProperty("capsule", true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

  QColor color;

 protected:
  // The checked state follows the selection, not the clicks.
  void nextCheckState() override {}

 public:

  QSize sizeHint() const override {
    const QFontMetrics titleMetrics(toQFont(kTabTitleFont));
    const QFontMetrics symbolMetrics(symbolFont(pointSize(kTabSymbolFont.style)));
    const int w = symbolMetrics.horizontalAdvance(symbolText(symbol(tab_))) + 6 + titleMetrics.horizontalAdvance(text());
    const int h = std::max(symbolMetrics.height(), titleMetrics.height());
    return {w + 12, h + 16};
  }

  // The whole capsule takes clicks.
  bool hitButton(const QPoint& pos) const override {
    const double r = height() / 2.0;
    const double cx = std::clamp<double>(pos.x(), r, width() - r);
    return std::hypot(pos.x() - cx, pos.y() - r) <= r;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color);
    const QRect inner = rect().adjusted(6, 8, -6, -8);
    const QFont symbolFace = symbolFont(pointSize(kTabSymbolFont.style));
    const QString glyph = symbolText(symbol(tab_));
    painter.setFont(symbolFace);
    painter.drawText(inner, Qt::AlignLeading | Qt::AlignVCenter, glyph);
    painter.setFont(toQFont(kTabTitleFont));
    painter.drawText(inner.adjusted(QFontMetrics(symbolFace).horizontalAdvance(glyph) + 6, 0, 0, 0),
                     Qt::AlignLeading | Qt::AlignVCenter, text());
  }

 private:
  DeckTab tab_;
};

namespace {

// Status words that are news: a screen reader is told them as a
// notification when they show, as a person sees them appear.
class AnnouncedStatus : public LineClampLabel {
 public:
  AnnouncedStatus(const QString& text, const QFont& font, const QColor& color) : LineClampLabel(text, font, color, 1) {
    static const bool installed = [] {
      QAccessible::installFactory([](const QString&, QObject* object) -> QAccessibleInterface* {
        if (auto* status = dynamic_cast<AnnouncedStatus*>(object))
          return new QAccessibleWidget(status, QAccessible::Notification);
        return nullptr;
      });
      return true;
    }();
    (void)installed;
    // Setting the words' name while they were still being built made Qt
    // keep them as a plain label: that answer goes, for the factory's.
    if (QAccessibleInterface* early = QAccessible::queryAccessibleInterface(this);
        early && early->role() != QAccessible::Notification) {
      QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(early));
    }
  }
};

// A tab reads as a page tab to a screen reader, selected while its screen
// shows, and its Press chooses it; the group is their page tab list. Press
// clicks the way a button's does, once the call has been answered: a screen
// reader waits only briefly for that answer, and a page can take longer to show.
class PageTabAccessible : public QAccessibleWidget {
 public:
  explicit PageTabAccessible(QAbstractButton* tab) : QAccessibleWidget(tab, QAccessible::PageTab) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = false;
    state.checked = false;
    state.selectable = true;
    state.selected = tab()->isChecked();
    return state;
  }
  QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
  void doAction(const QString& name) override {
    if (name == pressAction()) tab()->animateClick();
    else QAccessibleWidget::doAction(name);
  }

 private:
  QAbstractButton* tab() const { return static_cast<QAbstractButton*>(widget()); }
};

}  // namespace

// The tabs' capsule; paints the selection pill under the buttons.
class DeckTabBar::TabGroup : public DeckSurfaceFrame {
 public:
  TabGroup(const DeckTheme& theme, DeckTabBar& bar)
      : DeckSurfaceFrame(theme, SurfaceShape::capsule, 0, true), bar_(bar) {
    setObjectName("tabGroup");
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    DeckSurfaceFrame::paintEvent(event);
    const PillFrame pill = bar_.pillFrame();
    if (pill.width <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int top = 5;
    const double h = height() - 2 * top;
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(theme().chip.withOpacity(0.9)));
    painter.drawRoundedRect(QRectF(pill.x, top, pill.width, h), h / 2, h / 2);
  }

 private:
  DeckTabBar& bar_;
};

QAccessibleInterface* DeckTabBar::pageTabAccessible(const QString&, QObject* object) {
  if (auto* tab = dynamic_cast<TabButton*>(object)) return new PageTabAccessible(tab);
  if (auto* group = dynamic_cast<TabGroup*>(object)) return new QAccessibleWidget(group, QAccessible::PageTabList);
  return nullptr;
}

DeckTabBar::DeckTabBar(const DeckTheme& theme, Selection selection, std::string_view leadingText,
                       AgentStatusTone leadingTone, std::string_view versionText, std::function<void()> onOverflow,
                       AnimationClock& clock, bool announced, QWidget* parent)
    : QWidget(parent), theme_(theme), selection_(std::move(selection)), clock_(clock) {
  setObjectName("deckTabBar");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  static const bool readAsPageTabs = [] {
    QAccessible::installFactory(&pageTabAccessible);
    return true;
  }();
  (void)readAsPageTabs;
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(18, 14, 18, 14);
  auto* bar = new DeckSurfaceFrame(theme, SurfaceShape::capsule, 0, true);
  bar->setObjectName("tabBarSurface");
  outer->addWidget(bar);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(16, 10, 16, 10);
  row->setSpacing(8);

  // The status group, at least 140 wide, its capsule at the leading edge.
  auto* statusSlot = new QWidget;
  statusSlot->setMinimumWidth(140);
  auto* slotLayout = new QHBoxLayout(statusSlot);
  slotLayout->setContentsMargins(0, 0, 0, 0);
  auto* status = new DeckSurfaceFrame(theme, SurfaceShape::capsule, 0, false);
  status->setObjectName("statusGroup");
  statusRow_ = new QHBoxLayout(status);
  statusRow_->setContentsMargins(10, 10, 10, 10);
  statusRow_->setSpacing(8);
  statusDot_ = new QWidget;
  statusDot_->setObjectName("statusDot");
  statusDot_->setFixedSize(9, 9);
  statusRow_->addWidget(statusDot_);
  setStatus(leadingText, leadingTone, announced);
  slotLayout->addWidget(status, 0, Qt::AlignLeading);
  slotLayout->addStretch(1);
  row->addWidget(statusSlot);
  row->addStretch(1);

  group_ = new TabGroup(theme, *this);
  auto* tabs = new QHBoxLayout(group_);
  tabs->setContentsMargins(5, 5, 5, 5);
  tabs->setSpacing(4);
  for (DeckTab tab : allDeckTabs()) {
    auto* button = new TabButton(tab, group_);
    connect(button, &QAbstractButton::clicked, this, [this, tab] { press(tab); });
    buttons_[tab] = button;
    tabs->addWidget(button);
  }
  row->addWidget(group_);
  row->addStretch(1);

  auto* trailing = new QHBoxLayout;
  trailing->setSpacing(10);
  auto* version = new TintLabel(versionText, FontSpec{TextStyle::caption}, theme.textTertiary);
  version->setObjectName("versionText");
  trailing->addWidget(version);
  auto* overflow = new DeckIconButton(theme, "ellipsis", "More", "Account");
  overflow->setObjectName("overflow");
  connect(overflow, &QPushButton::clicked, this, [onOverflow = std::move(onOverflow)] {
    if (onOverflow) onOverflow();
  });
  trailing->addWidget(overflow);
  row->addLayout(trailing);
  restyleTabs();
}

DeckTabBar::~DeckTabBar() { clock_.cancel(frame_); }

void DeckTabBar::setStatus(std::string_view text, AgentStatusTone tone, bool announced) {
  const Rgb shade = theme_.tint(tone);
  statusDot_->setStyleSheet(QString("background: %1; border-radius: 4px;").arg(toQColor(shade).name()));
  // One line, cut at the end when the space runs out; in the tone's shade
  // that reads as words, the dot keeping the tone itself.
  const QColor ink = TintLabel::inkFor(shade, theme_.isDark);
  if (statusText_ && !announced && !announced_) {
    statusText_->setText(qstr(text));
    statusText_->setColor(ink);
    return;
  }
  // News is told as its words show: they come as words of their own.
  if (statusText_ && announced && announced_ && statusText_->text() == qstr(text)) return;
  const QFont font = toQFont(FontSpec{TextStyle::callout, FontWeight::medium});
  LineClampLabel* words =
      announced ? new AnnouncedStatus(qstr(text), font, ink) : new LineClampLabel(qstr(text), font, ink, 1);
  words->setObjectName("statusText");
  if (statusText_) {
    delete statusRow_->replaceWidget(statusText_, words);
    delete statusText_;
    if (isVisible()) words->show();
  } else {
    statusRow_->addWidget(words, 1);
  }
  statusText_ = words;
  announced_ = announced;
}

QAbstractButton* DeckTabBar::tabButton(DeckTab tab) const { return buttons_.at(tab); }

PillFrame DeckTabBar::frameOf(DeckTab tab) const {
  const QRect geometry = buttons_.at(tab)->geometry();
  return {static_cast<double>(geometry.x()), static_cast<double>(geometry.width())};
}

PillFrame DeckTabBar::pillFrame() const { return pill_.frame(clock_.now()); }

QColor DeckTabBar::tabTextColor(DeckTab tab) const { return buttons_.at(tab)->color; }

void DeckTabBar::press(DeckTab tab) {
  const bool moves = selection_.get() != tab;
  selection_.set(tab);
  if (moves) {
    pill_.glide(frameOf(tab), clock_.now());
    scheduleFrame();
  }
  restyleTabs();
}

void DeckTabBar::selectionChanged() {
  pill_.jump(frameOf(selection_.get()));
  restyleTabs();
}

void DeckTabBar::restyleTabs() {
  const DeckTab selected = selection_.get();
  for (auto& [tab, button] : buttons_) {
    if (button->isChecked() != (tab == selected)) {
      button->setChecked(tab == selected);
      QAccessible::State changed;
      changed.selected = true;
      QAccessibleStateChangeEvent event(button, changed);
      QAccessible::updateAccessibility(&event);
    }
    // The title's colour for its state, readable on the bar.
    button->color =
        toQColor(buttonLook(tab == selected ? ButtonStyle::tabSelected : ButtonStyle::tab, theme_).ink);
    button->update();
  }
  group_->update();
}

void DeckTabBar::scheduleFrame() {
  if (frame_ != 0) return;
  frame_ = clock_.schedule(kFrameInterval, [this] {
    frame_ = 0;
    group_->update();
    if (pill_.moving(clock_.now())) scheduleFrame();
  });
}

// The pill follows its tab when the layout moves the buttons.
void DeckTabBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!pill_.moving(clock_.now())) pill_.jump(frameOf(selection_.get()));
}

void DeckTabBar::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!pill_.moving(clock_.now())) pill_.jump(frameOf(selection_.get()));
}

}  // namespace nurlo::ui
