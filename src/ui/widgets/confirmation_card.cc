#include "ui/widgets/confirmation_card.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextEdit>
#include <QTextOption>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "ui/components/button_look.h"
#include "ui/components/preview_parts.h"
#include "ui/design/metric.h"
#include "ui/widgets/appearance.h"
#include "ui/widgets/deck_surface_frame.h"
#include "ui/widgets/hold_to_confirm_button.h"
#include "ui/widgets/input_stamps.h"
#include "ui/widgets/logical_order.h"
#include "ui/widgets/page_scroll_area.h"
#include "ui/widgets/part_step_button.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/risk_badge.h"
#include "ui/widgets/tint_label.h"

namespace nurlo::ui {

namespace {

constexpr int kPadding = 28;
constexpr int kBlockSpacing = 20;
constexpr double kBoxRadius = 12;
constexpr int kBoxPadding = 16;

const FontSpec kCaption{TextStyle::caption};

// The preview's frame: on the deck's surface in a rounded rectangle, its
// caption strip filled with the theme's chip colour, a divider under it in
// the surface's hairline colour.
class PreviewBox : public QWidget {
 public:
  explicit PreviewBox(QWidget* parent = nullptr) : QWidget(parent) {}
  QWidget* strip = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const DeckTheme theme(colorScheme(*this));
    const QPainterPath shape = surfacePath(QRectF(rect()), SurfaceShape::roundedRect, kBoxRadius);
    paintDeckSurface(painter, shape, theme);
    if (!strip) return;
    painter.setClipPath(shape);
    const QRect stripRect(0, 0, width(), strip->geometry().bottom() + 1);
    painter.fillRect(stripRect, toQColor(theme.chip));
    const QColor hairline = toQColor(theme.panelStroke);
    painter.fillRect(QRect(0, stripRect.bottom() + 1, width(), 1), hairline);
    QPen pen(hairline);
    pen.setWidthF(Metric::hairline * 2);  // the outline over the strip too; half of it is clipped
    painter.strokePath(shape, pen);
  }
};


// A link answer whose title can outgrow the card (a grant's scope may name
// two long paths): the title wraps onto as many lines as it needs, so the
// user reads everything a grant would cover before giving it.
class WrappingLinkButton : public QAbstractButton {
 public:
  explicit WrappingLinkButton(const QString& title) {
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  QSize sizeHint() const override {
    const int width = std::min(fontMetrics().horizontalAdvance(text()) + 2 * kLinkPadding + 1, ConfirmationCard::cardWidth);
    return {width, heightForWidth(width)};
  }
  QSize minimumSizeHint() const override {
    const int width = std::min(sizeHint().width(), 120);
    return {width, heightForWidth(width)};
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    const int lines = static_cast<int>(std::ceil(
        wrappedTextHeight(font(), LogicalOrder::shown(text()), std::max(1, width - 2 * kLinkPadding), option())));
    return std::max(lines + 2 * kLinkPadding, Metric::hitSide(0));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QColor ink = palette().color(QPalette::ButtonText);
    if (isDown()) ink.setAlphaF(0.6f);
    painter.setPen(ink);
    painter.setFont(font());
    const QRect inner = rect().adjusted(kLinkPadding, kLinkPadding, -kLinkPadding, -kLinkPadding);
    painter.drawText(QRectF(inner), LogicalOrder::shown(text()), option());
    if (hasFocus()) {
      painter.setPen(QPen(ink, 1, Qt::DotLine));
      painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
  }

 private:
  // Between words, and inside a word (a path's long name) only when it is
  // wider than a line.
  static QTextOption option() {
    QTextOption wrap(Qt::AlignTrailing);
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return wrap;
  }

  static constexpr int kLinkPadding = 4;
};

// "Allow once" and the deny button take the padding of the kit's capsules
// (the hold button beside them): the platform's push button leaves a few
// pixels beside the title and stands shorter than the capsule.
void padLikeTheCapsule(QAbstractButton& button) {
  const QFontMetrics metrics(button.font());
  button.setMinimumSize(metrics.horizontalAdvance(button.text()) + 2 * HoldToConfirmButton::horizontalPadding,
                        HoldToConfirmButton::capsuleHeight(button.font()));
}

// The preview's text: what the user approves, so all of it can be read.
// Lines wrap between words and, where one word is wider than the line (an
// encoded blob, a long path), inside it: nothing runs past the box's edge.
// Code is read exactly as it will run, so a line that ends inside a word
// (after a hyphen or a slash, or in a long token) carries a mark in a column
// kept free at the trailing edge: only an unmarked line ends at a space.
// The mark is drawn, not text, so what is selected, copied or read out is
// the command alone. It scrolls vertically, and can be selected and copied
// by pointer and keyboard; it keeps the primary ink across appearance
// changes.
//
// A long text shows a part at a time (`PreviewParts`): Qt lays one unbroken
// word out in time that grows with the square of its length, and a client's
// argument can be a URL of a million letters. A part that ends inside a word
// marks its last line as going on.
class PreviewText : public QTextEdit {
 public:
  PreviewText(const std::string& text, FontSpec font, bool marksBreaks)
      : parts_(text), marksBreaks_(marksBreaks) {
    setFont(toQFont(font));
    setPlainText(LogicalOrder::shown(qstr(parts_.part(0))));
    // The viewport stands in for the text by default, and a screen reader
    // would read it, unnamed, as focused beside the text: the text takes
    // the focus itself, a click on it too.
    viewport()->setFocusProxy(nullptr);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    document()->setDocumentMargin(0);
    keepMarkColumn(*document());
    viewport()->setAutoFillBackground(false);
    applyColor();
  }

  // The text's height when its lines are `width` wide.
  int textHeight(int width) const {
    std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setDefaultFont(font());
    copy->setDefaultTextOption(document()->defaultTextOption());
    copy->setDocumentMargin(0);
    keepMarkColumn(*copy);
    copy->setTextWidth(width);
    return static_cast<int>(std::ceil(copy->size().height()));
  }

  // The positions in the text after which a line ends inside a word.
  std::vector<int> markedBreaks() const {
    std::vector<int> marked;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
      const QTextLayout* layout = block.layout();
      const QString text = block.text();
      for (int i = 0; i + 1 < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        const int end = line.textStart() + line.textLength();
        if (end > 0 && end < text.size() && !text.at(end - 1).isSpace()) marked.push_back(block.position() + end);
      }
    }
    const QTextBlock last = document()->lastBlock();
    if (parts_.continuesInsideWord(shown_) && !last.text().isEmpty()) {
      marked.push_back(last.position() + static_cast<int>(last.text().size()));
    }
    return marked;
  }

  const PreviewParts& parts() const { return parts_; }
  size_t shownPart() const { return shown_; }
  // Shows another part, from its start.
  void showPart(size_t index) {
    if (index >= parts_.count() || index == shown_) return;
    shown_ = index;
    setPlainText(LogicalOrder::shown(qstr(parts_.part(index))));
    keepMarkColumn(*document());
    verticalScrollBar()->setValue(0);
  }

  static constexpr const char* kBreakMark = "\u21A9";  // ↩

 protected:
  // What is copied is the text as held, without what holds its lines in
  // order on the screen.
  QMimeData* createMimeDataFromSelection() const override {
    auto* data = new QMimeData;
    data->setText(LogicalOrder::held(textCursor().selection().toPlainText()));
    return data;
  }

  void changeEvent(QEvent* event) override {
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyColor();
  }

  void paintEvent(QPaintEvent* event) override {
    QTextEdit::paintEvent(event);
    if (!marksBreaks_) return;
    QPainter painter(viewport());
    painter.setFont(font());
    painter.setPen(toQColor(SystemColor::secondary, colorScheme(*this) == ColorScheme::dark));
    const QPointF scrolled(0, -verticalScrollBar()->value());
    const qreal column = document()->textWidth() - markColumnWidth(font());
    for (int position : markedBreaks()) {
      const QTextBlock block = document()->findBlock(position);
      const QTextLayout* layout = block.layout();
      const QTextLine line = layout->lineForTextPosition(position - block.position() - 1);
      const QPointF baseline = layout->position() + line.position() + QPointF(0, line.ascent()) + scrolled;
      painter.drawText(QPointF(column + 1, baseline.y()), QString::fromUtf8(kBreakMark));
    }
  }

 private:
  static int markColumnWidth(const QFont& font) {
    return QFontMetrics(font).horizontalAdvance(QString::fromUtf8(kBreakMark)) + 2;
  }

  // Lines end short of the mark's column.
  void keepMarkColumn(QTextDocument& document) const {
    if (!marksBreaks_) return;
    QTextFrameFormat format = document.rootFrame()->frameFormat();
    format.setRightMargin(markColumnWidth(font()));
    document.rootFrame()->setFrameFormat(format);
  }

  void applyColor() {
    if (applying_) return;
    applying_ = true;
    QPalette p = palette();
    p.setColor(QPalette::Text, toQColor(SystemColor::primary, colorScheme(*this) == ColorScheme::dark));
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
    applying_ = false;
  }

  PreviewParts parts_;
  size_t shown_ = 0;
  bool marksBreaks_ = false;
  bool applying_ = false;
};

// Under a text shown a part at a time: where the part lies in the whole,
// and the way to the parts before and after it. A screen reader hears the
// steps of a fact's text with the fact's name, as the card may hold two.
QLayout* partSteps(PreviewText& text, QWidget& card, const QString& of = {}) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 10, 0, 0);
  row->setSpacing(12);
  auto* where = new TintLabel(*text.parts().where(0), kCaption, SystemColor::secondary);
  where->setObjectName(of.isEmpty() ? "previewPart" : "factPart");
  row->addWidget(where, 1, Qt::AlignVCenter);
  const QColor ink = toQColor(buttonLook(ButtonStyle::link, DeckTheme(colorScheme(card))).ink);
  auto step = [&](const char* title) {
    auto* button = partStepButton(title, of.isEmpty() ? QString(title) : QString(title) + " of " + of,
                                  toQFont(kCaption), ink);
    row->addWidget(button, 0, Qt::AlignVCenter);
    return button;
  };
  QPushButton* earlier = step("Earlier part");
  QPushButton* later = step("Later part");
  auto show = [&text, where, earlier, later](size_t index) {
    text.showPart(index);
    where->setText(qstr(*text.parts().where(index)));
    // The keyboard stays on the step pressed until it leads nowhere.
    QWidget* focused = QApplication::focusWidget();
    earlier->setEnabled(index > 0);
    later->setEnabled(index + 1 < text.parts().count());
    if ((focused == earlier && !earlier->isEnabled()) || (focused == later && !later->isEnabled())) {
      text.setFocus(Qt::OtherFocusReason);
    }
  };
  QObject::connect(earlier, &QPushButton::clicked, &card, [&text, show] {
    if (text.shownPart() > 0) show(text.shownPart() - 1);
  });
  QObject::connect(later, &QPushButton::clicked, &card, [&text, show] { show(text.shownPart() + 1); });
  earlier->setEnabled(false);
  return row;
}

QLabel* wrapping(TintLabel* label) {
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
  return label;
}

// A fact's value wraps between words and, where one word is wider than the
// line (a file name without spaces), inside it: the whole name shows on the
// card instead of running past its edge.
class FactValue : public TintLabel {
 public:
  FactValue(std::string_view text, FontSpec font, Tint tint) : TintLabel(text, font, tint) { wrapping(this); }

  QSize minimumSizeHint() const override {
    const QSize wordWide = TintLabel::minimumSizeHint();
    return {std::min(wordWide.width(), kLeastWidth), wordWide.height()};
  }
  QSize sizeHint() const override {
    const int width = std::min(TintLabel::sizeHint().width(), ConfirmationCard::cardWidth);
    return {width, heightForWidth(width)};
  }
  int heightForWidth(int width) const override {
    return static_cast<int>(std::ceil(wrappedTextHeight(font(), LogicalOrder::shown(text()), std::max(1, width), option())));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(QRectF(contentsRect()), LogicalOrder::shown(text()), option());
  }

 private:
  static QTextOption option() {
    QTextOption wrap(Qt::AlignLeading | Qt::AlignTop);
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return wrap;
  }

  static constexpr int kLeastWidth = 120;
};

}  // namespace

// The scrolling part of the card: as tall as its text while the card has
// the room, shorter (and scrolling, by the pointer and, as a stop of Tab's,
// by the keys) when the card is held to its screen. Its text keeps the
// card's width: the padding beside the scroll bar gives way to it.
class ConfirmationCard::CardBody : public PageScrollArea {
 public:
  explicit CardBody(QWidget* content) {
    setObjectName("cardBody");
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setWidget(content);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setSizePolicy(policy);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
      QMargins margins = widget()->layout()->contentsMargins();
      const int bar = maximum > 0 ? verticalScrollBar()->sizeHint().width() : 0;
      margins.setRight(std::max(0, kPadding - bar));
      widget()->layout()->setContentsMargins(margins);
    });
  }

  // The text's height at the card's width: a wrapped line's own guess is
  // made at a narrower width, lines taller, and the card would stand taller
  // than what it holds.
  QSize sizeHint() const override {
    const QWidget* content = widget();
    const int height = content->hasHeightForWidth() ? content->heightForWidth(ConfirmationCard::cardWidth)
                                                    : content->sizeHint().height();
    return {content->sizeHint().width(), height};
  }

 protected:
  // The text's height is the body's: a change of it (its margin beside the
  // scroll bar, a line wrapping anew) is the card's to lay out again.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
    return PageScrollArea::eventFilter(watched, event);
  }

 public:
  // It gives way down to a few lines of its text.
  QSize minimumSizeHint() const override { return {widget()->minimumSizeHint().width(), std::min(sizeHint().height(), 120)}; }
};

ConfirmationCard::ConfirmationCard(kit::ConfirmationRequest request, Answer answer, AnimationClock& clock,
                                   QWidget* parent, InputStamps* stamps)
    : QWidget(parent), model_(std::move(request)), answer_(std::move(answer)), clock_(clock),
      keyboardSince_(clock.now()), stamps_(stamps ? stamps : &InputStamps::shared()) {
  setObjectName("confirmationCard");
  setAccessibleName(qstr(model_.request().title));
  // Modal for accessibility: the host shows it in a sheet over the window.
  setWindowModality(Qt::ApplicationModal);
  // It takes the focus to hear the card's keys, but is no stop of Tab's: a
  // stop with nothing to show would leave the focus invisible.
  setFocusPolicy(Qt::ClickFocus);
  setFixedWidth(cardWidth);
  setAutoFillBackground(true);

  // What the card tells scrolls inside it when the card would be taller
  // than its screen (a long command with a long reason); the answers and
  // the held-press note stay at its foot, in view.
  auto* told = new QWidget;
  told->setObjectName("cardContent");
  told->setAutoFillBackground(false);
  auto* inner = new QVBoxLayout(told);
  inner->setContentsMargins(kPadding, 0, kPadding, 0);
  inner->setSpacing(kBlockSpacing);
  inner->addWidget(buildHeader());
  // Before the texts it speaks of, so it is read first.
  if (auto note = model_.hiddenNote()) {
    auto* label = wrapping(new TintLabel(*note, kCaption, SystemColor::orange));
    label->setObjectName("hiddenNote");
    inner->addWidget(label);
  }
  inner->addWidget(buildFacts());
  if (model_.hasPreview()) inner->addWidget(buildPreview());
  inner->addWidget(buildWhy(), 0, Qt::AlignLeading);
  // Room the body has beyond its text stays below it, out of the boxes.
  inner->addStretch(1);
  body_ = new CardBody(told);
  body_->setAccessibleName(qstr(model_.request().title));

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, kPadding, 0, kPadding);
  column->setSpacing(kBlockSpacing);
  column->addWidget(body_);
  QLayout* answers = buildAnswers(clock);
  // First among them, as close to the box as the answers are to each other.
  if (previewFoot_) static_cast<QBoxLayout*>(answers)->insertWidget(0, previewFoot_);
  answers->setContentsMargins(kPadding, 0, kPadding, 0);
  column->addLayout(answers);
  // Height the sheet gives beyond what the card asks for goes below the
  // answers: the caption strip, a label, would otherwise take it.
  column->addStretch(1);
  fitScreen();
}

void ConfirmationCard::fitScreen() {
  QScreen* shownOn = screen();
  if (!shownOn) return;
  // Room for the window's frame and title bar above and below it.
  const int room = shownOn->availableGeometry().height() - kScreenMargin;
  if (room > 0 && maximumHeight() > room) setMaximumHeight(room);
}

void ConfirmationCard::showEvent(QShowEvent* event) {
  shownSince_ = clock_.now();
  fitScreen();
  QWidget::showEvent(event);
}

QWidget* ConfirmationCard::buildHeader() {
  auto* header = new QWidget;
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(20);
  auto* symbol = new SymbolLabel(model_.headerSymbol(), TextStyle::title, model_.headerTint());
  symbol->setObjectName("headerSymbol");
  symbol->readAsMark();  // the risk, stated before a word is read
  symbol->setFixedWidth(36);
  symbol->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  row->addWidget(symbol, 0, Qt::AlignTop);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  auto* title = wrapping(new TintLabel(model_.request().title, Font::cardTitle, SystemColor::primary));
  title->setObjectName("title");
  texts->addWidget(title);
  auto* asking = wrapping(new TintLabel(model_.askingLine(), Font::secondaryDetail, SystemColor::secondary));
  asking->setObjectName("askingLine");
  texts->addWidget(asking);
  row->addLayout(texts, 1);
  return header;
}

QWidget* ConfirmationCard::buildFacts() {
  auto* facts = new QWidget;
  facts->setObjectName("facts");
  auto* grid = new QGridLayout(facts);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(20);
  grid->setVerticalSpacing(6);
  int row = 0;
  // A screen reader reads each value labelled by its row's caption, which
  // must stand beside it, in the same widget, for the caption to be found.
  auto addCaption = [&](std::string_view label, QWidget* value) {
    auto* caption = new TintLabel(label, kCaption, SystemColor::secondary);
    caption->setBuddy(value);
    grid->addWidget(caption, row, 0, Qt::AlignLeading | Qt::AlignTop);
  };
  std::vector<QLabel*> values;
  std::vector<CardFact> longFacts;
  for (const auto& fact : model_.facts()) {
    // A value too long for a label is laid out as the preview is, a part
    // at a time, once the column's width is known.
    if (fact.value.size() > PreviewParts::kPartBytes) {
      auto* caption = new TintLabel(fact.label, kCaption, SystemColor::secondary);
      grid->addWidget(caption, row++, 0, Qt::AlignLeading | Qt::AlignTop);
      longFacts.push_back(fact);
      values.push_back(nullptr);
      continue;
    }
    auto* value = new FactValue(fact.value, Font::secondaryDetail, SystemColor::primary);
    value->setObjectName("factValue");
    // A screen reader reads the value itself, labelled by its row's caption.
    value->setAccessibleName(qstr(fact.value));
    addCaption(fact.label, value);
    grid->addWidget(value, row, 1);  // the whole column's width, to wrap in
    values.push_back(value);
    ++row;
  }
  auto* risk = new RiskBadge(model_.request().risk);
  addCaption("Risk", risk);
  grid->addWidget(risk, row++, 1, Qt::AlignLeading | Qt::AlignTop);

  // The symbol and the words lie in the grid's own widget, beside the
  // caption that labels the words.
  auto* line = new QHBoxLayout;
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(4);
  auto* mark = new SymbolLabel(model_.reversibleSymbol(), Font::secondaryDetail.style, model_.reversibleTint());
  mark->setObjectName("reversibleSymbol");
  mark->readAsMark();
  line->addWidget(mark);
  auto* reversible = new TintLabel(model_.reversibleText(), Font::secondaryDetail, model_.reversibleTint());
  reversible->setObjectName("reversible");
  line->addWidget(reversible);
  line->addStretch(1);
  addCaption("Reversible", reversible);
  grid->addLayout(line, row++, 1, Qt::AlignLeading | Qt::AlignTop);
  grid->setColumnStretch(1, 1);
  // The grid does not ask a row for its height at the column's width, so a
  // value that wraps (a long path, a long client name) is given it here.
  int captionWidth = 0;
  for (auto* label : facts->findChildren<TintLabel*>()) {
    if (grid->indexOf(label) >= 0 && std::ranges::find(values, label) == values.end()) {
      int r = 0, c = 0, rs = 0, cs = 0;
      grid->getItemPosition(grid->indexOf(label), &r, &c, &rs, &cs);
      if (c == 0) captionWidth = std::max(captionWidth, label->sizeHint().width());
    }
  }
  const int valueWidth = cardWidth - 2 * kPadding - captionWidth - grid->horizontalSpacing();
  auto longFact = longFacts.begin();
  for (int at = 0; at < static_cast<int>(values.size()); ++at) {
    QLabel* value = values[at];
    const int height = value ? value->heightForWidth(valueWidth) : 0;
    if (value && height <= kLongFactHeight) {
      value->setMinimumHeight(height);
      continue;
    }
    const CardFact fact = value ? model_.facts()[at] : *longFact++;
    QWidget* shown = buildLongFact(fact, valueWidth);
    auto* caption = static_cast<QLabel*>(grid->itemAtPosition(at, 0)->widget());
    caption->setBuddy(shown);
    if (value) {
      delete grid->replaceWidget(value, shown);
      delete value;
    } else {
      grid->addWidget(shown, at, 1);
    }
  }
  return facts;
}

QWidget* ConfirmationCard::buildLongFact(const CardFact& fact, int width) {
  auto* box = new QWidget;
  box->setObjectName("longFact");
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* text = new PreviewText(fact.value, Font::secondaryDetail, false);
  text->setObjectName("factText");
  text->setAccessibleName(qstr(fact.label));
  int height = kLongFactHeight;
  if (text->parts().count() == 1) {
    height = text->textHeight(width);
    if (height > kLongFactHeight) height = text->textHeight(width - text->verticalScrollBar()->sizeHint().width());
  }
  text->setFixedHeight(std::min(height, kLongFactHeight));
  column->addWidget(text);
  if (text->parts().count() > 1) column->addLayout(partSteps(*text, *this, qstr(fact.label)));
  return box;
}

QWidget* ConfirmationCard::buildPreview() {
  const auto& request = model_.request();
  auto* box = new PreviewBox;
  box->setObjectName("previewBox");
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* caption = new TintLabel(model_.previewCaption(), kCaption, SystemColor::secondary);
  caption->setObjectName("previewCaption");
  caption->setContentsMargins(16, 10, 16, 10);
  box->strip = caption;
  column->addWidget(caption);
  column->addSpacing(1);  // the divider

  auto* text = new PreviewText(model_.previewText(), request.isCode ? Font::code : Font::secondaryDetail, request.isCode);
  text->setObjectName("previewText");
  text->setAccessibleName(qstr(model_.previewCaption()));
  previewText_ = text;
  // The box grows with the text up to its cap; beyond, the text scrolls.
  // A text of several parts has a full part first: the box stands at its
  // cap, whichever part shows.
  const int textWidth = cardWidth - 2 * kPadding - 2 * kBoxPadding;
  int height = previewMaxHeight;
  if (text->parts().count() == 1) {
    height = text->textHeight(textWidth);
    if (height > previewMaxHeight) height = text->textHeight(textWidth - text->verticalScrollBar()->sizeHint().width());
  }
  text->setFixedHeight(std::min(height, previewMaxHeight));

  auto* padded = new QVBoxLayout;
  padded->setContentsMargins(kBoxPadding, kBoxPadding, kBoxPadding, kBoxPadding);
  padded->addWidget(text);
  column->addLayout(padded);
  // What lies past the box's view may be what matters (a command's last line
  // after hundreds of harmless ones, the part after a long word): how long
  // the text is, and the steps through its parts, stand with the answers,
  // which never scroll, so the card says there is more on its first screen
  // however short the screen.
  if (text->parts().count() > 1 || height > previewMaxHeight) {
    previewFoot_ = new QWidget;
    previewFoot_->setObjectName("previewFoot");
    auto* foot = new QVBoxLayout(previewFoot_);
    foot->setContentsMargins(0, 0, 0, 0);
    if (text->parts().count() > 1) {
      QLayout* steps = partSteps(*text, *this);
      steps->setContentsMargins(0, 0, 0, 0);
      foot->addLayout(steps);
    } else {
      auto* length = wrapping(new TintLabel(model_.previewLength(), kCaption, SystemColor::secondary));
      length->setObjectName("previewLength");
      foot->addWidget(length);
    }
  }
  return box;
}

QWidget* ConfirmationCard::buildWhy() {
  auto* box = new DeckSurfaceFrame(SurfaceShape::roundedRect, kBoxRadius);
  box->setObjectName("whyBox");
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(kBoxPadding, kBoxPadding, kBoxPadding, kBoxPadding);
  column->setSpacing(6);
  column->addWidget(wrapping(new TintLabel("Why you are being asked", Font::rowTitle, SystemColor::primary)));
  auto* why = wrapping(new TintLabel(model_.why(), Font::secondaryDetail, SystemColor::secondary));
  why->setObjectName("why");
  column->addWidget(why);
  auto* policy = wrapping(new TintLabel(model_.policyLine(), kCaption, SystemColor::secondary));
  policy->setObjectName("policy");
  column->addWidget(policy);
  // As wide as its longest line needs, up to the card's width.
  int widest = 0;
  for (auto* label : box->findChildren<QLabel*>()) {
    widest = std::max(widest, QFontMetrics(label->font()).horizontalAdvance(label->text()) + 1);
  }
  const int width = std::min(widest + 2 * kBoxPadding, cardWidth - 2 * kPadding);
  box->setFixedWidth(width);
  // Placed at its leading edge, the box gets its plain size hint: tell it the
  // height its lines take at this width, so a wrapped line is never cut.
  box->setFixedHeight(column->totalHeightForWidth(width));
  return box;
}

QWidget* ConfirmationCard::buildControl(const CardControl& control, AnimationClock& clock, bool link) {
  const CardAnswer value = control.answer;
  const FontSpec font = link ? kCaption : FontSpec{TextStyle::body};
  const QColor linkInk = toQColor(buttonLook(ButtonStyle::link, DeckTheme(colorScheme(*this))).ink);
  QWidget* widget = nullptr;
  if (control.needsHold) {
    auto* hold = new HoldToConfirmButton(control.title, [this, value] { give(value); }, clock, nullptr, font,
                                         link ? HoldToConfirmButton::Look::link : HoldToConfirmButton::Look::capsule);
    if (link) {
      QPalette p = hold->palette();
      p.setColor(QPalette::ButtonText, linkInk);
      hold->setPalette(p);
    }
    widget = hold;
  } else {
    // Only the permanent grant names a scope, which may be any length.
    const bool scoped = control.kind == CardControl::Kind::allowPersistent;
    QAbstractButton* button = nullptr;
    if (scoped) {
      button = new WrappingLinkButton(qstr(control.title));
    } else {
      auto* push = new QPushButton(qstr(control.title));
      if (link) {
        push->setFlat(true);
        push->setCursor(Qt::PointingHandCursor);
      }
      if (control.kind == CardControl::Kind::deny) push->setDefault(true);
      button = push;
    }
    button->setFont(toQFont(font));
    button->setAccessibleName(qstr(control.title));
    // No answer is a stop of Tab's, as no button is on the Mac by default:
    // keys typed for another window (a Tab, a space in a pass phrase) must
    // not reach one once the card has taken the keyboard. The pointer
    // answers, and the card's keys: Return denies, Command-Return allows
    // once.
    button->setFocusPolicy(Qt::NoFocus);
    // A title takes an ampersand as a mnemonic, and the permanent grant's
    // holds the client's own path ("~/Q&A"): Alt and a letter typed for
    // another window would give the grant.
    button->setShortcut(QKeySequence());
    if (!link) padLikeTheCapsule(*button);
    if (link) {
      QPalette p = button->palette();
      p.setColor(QPalette::ButtonText, linkInk);
      button->setPalette(p);
    }
    connect(button, &QAbstractButton::clicked, this, [this, value] { give(value); });
    widget = button;
  }
  // A press on an allow is placed in time before it counts, a hold's as
  // much as a click's: one begun as the card came was meant for another
  // window, and held on it would give what the hold guards.
  widget->setProperty("allows", static_cast<bool>(value));
  widget->installEventFilter(this);
  return widget;
}

// A layout of the card's, not a widget of its own: the answers are the
// card's children, so the focus ring drawn around one lies in the card's
// padding rather than being cut off at the edge of a box just its size.
QLayout* ConfirmationCard::buildAnswers(AnimationClock& clock) {
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);

  auto* first = new QHBoxLayout;
  first->setSpacing(12);
  first->addStretch(1);
  auto* second = new QHBoxLayout;
  second->setSpacing(20);
  second->addStretch(1);
  QWidget* session = nullptr;
  QWidget* scoped = nullptr;
  for (const auto& control : model_.controls()) {
    const bool firstRow = control.kind == CardControl::Kind::allowOnce || control.kind == CardControl::Kind::deny;
    QWidget* widget = buildControl(control, clock, !firstRow);
    if (control.kind != CardControl::Kind::deny) allowing_.push_back(widget);
    (firstRow ? first : second)->addWidget(widget, 0, Qt::AlignVCenter);
    if (control.kind == CardControl::Kind::allowSession) session = widget;
    if (control.kind == CardControl::Kind::allowPersistent) scoped = widget;
  }
  if (scoped) {
    // The row does not ask the scope for its height at the width it is
    // given: the scope wraps in what the session answer leaves of the row.
    const int room = cardWidth - 2 * kPadding - (session ? session->sizeHint().width() + second->spacing() : 0);
    scoped->setMinimumHeight(scoped->heightForWidth(std::min(room, scoped->sizeHint().width())));
  }
  if (auto note = model_.permanentNote()) {
    auto* label = new TintLabel(*note, kCaption, SystemColor::tertiary);
    label->setObjectName("permanentNote");
    second->addWidget(label, 0, Qt::AlignVCenter);
    allowing_.push_back(label);
  }
  // Said above the answers, in place of the allows it takes away.
  stopNote_ = wrapping(new TintLabel("", kCaption, SystemColor::orange));
  stopNote_->setObjectName("stopNote");
  stopNote_->hide();
  column->addWidget(stopNote_);
  column->addLayout(first);
  column->addLayout(second);
  if (auto note = model_.holdNote()) {
    auto* label = new TintLabel(*note, kCaption, SystemColor::tertiary);
    label->setObjectName("holdNote");
    column->addWidget(label, 0, Qt::AlignTrailing);
    allowing_.push_back(label);
  }
  return column;
}

void ConfirmationCard::keyPressEvent(QKeyEvent* event) {
  const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
  std::optional<CardAnswer> answer;
  if (isReturn && modifiers == Qt::NoModifier) answer = model_.answerForKey(CardKey::returnKey);
  if (isReturn && modifiers == Qt::ControlModifier) answer = model_.answerForKey(CardKey::commandReturn);
  if (event->key() == Qt::Key_Escape) answer = model_.answerForKey(CardKey::escape);
  if (!answer) return QWidget::keyPressEvent(event);
  event->accept();
  // A key held down before the card came repeats onto it, and one pressed
  // just as it took the keyboard was meant for the window that had it:
  // neither allows. The deny is the card's default and stays at hand for a
  // fresh press, even one soon after a press whose release the card never
  // saw (the last card closed on it); only what the display pairs as a
  // repeat is no deny (a Ctrl+Return held in another window repeats as a
  // bare Return once Ctrl is let go first).
  if (*answer ? stamps_->repeated(*event) || !armedFor(*event) : stamps_->surelyRepeated(*event)) return;
  give(*answer);
}

bool ConfirmationCard::event(QEvent* event) {
  // Its window taking the keyboard back: heard by every widget in it, so
  // the card re-arms wherever inside it the focus lies (its text, clicked
  // to be read, or its body, reached by Tab), where no focus event reaches
  // the card itself.
  if (event->type() == QEvent::WindowActivate) {
    awaitingActivation_ = false;
    tookKeyboard();
  }
  // The keyboard gone to another program (none of the application's windows
  // has it now): the person comes back by making the card active.
  if (event->type() == QEvent::WindowDeactivate && !QGuiApplication::focusWindow()) awaitingActivation_ = true;
  return QWidget::event(event);
}

void ConfirmationCard::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // From outside the card: another window had the keyboard until now.
  if (event->reason() != Qt::TabFocusReason && event->reason() != Qt::BacktabFocusReason) tookKeyboard();
}

void ConfirmationCard::tookKeyboard() { keyboardSince_ = clock_.now(); }

bool ConfirmationCard::eventFilter(QObject* watched, QEvent* event) {
  const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
  // The press is taken and dropped, so its release clicks nothing.
  if (press && awaitingActivation_) return true;
  if (press && watched->property("allows").toBool() && !armedFor(static_cast<const QMouseEvent&>(*event))) return true;
  return QWidget::eventFilter(watched, event);
}

bool ConfirmationCard::armedFor(const QKeyEvent& key) { return armedSince(keyboardSince_, key); }

bool ConfirmationCard::armedFor(const QMouseEvent& press) {
  return armedSince(std::max(shownSince_, keyboardSince_), press);
}

void ConfirmationCard::pressedOn(const QMouseEvent& press) {
  // The press comes before the activation it brings where the card asks the
  // display for the keyboard itself, and just after it where a window
  // manager hands it on the click.
  const bool activating = awaitingActivation_ || clock_.now() - keyboardSince_ < kActivatingSeconds;
  if (activating && press.timestamp() > activatingStamp_) activatingStamp_ = press.timestamp();
}

bool ConfirmationCard::armedSince(double since, const QInputEvent& input) {
  // Made too soon after the click that made the card active, by the display's
  // own stamps on both: placing either on the application's clock would let
  // its delays in.
  if (activatingStamp_ != 0 && input.timestamp() != 0) {
    const double after = (static_cast<double>(input.timestamp()) - static_cast<double>(activatingStamp_)) / 1000.0;
    if (after > -InputStamps::kRestartSeconds && after < kArmingSeconds) return false;
  }
  const double heldFor = clock_.now() - since;
  // Placed only by what was learned before the card came to the front, or
  // an arming time before now: input taken late with this one, in the same
  // hold-up, would vouch for it. With nothing so learned the input counts
  // from when it is handled: refusing it would refuse a person's first
  // answer on every card.
  const double ago = stamps_->madeAgo(input, std::min(heldFor, kArmingSeconds)).value_or(0.0);
  return heldFor - ago >= kArmingSeconds;
}

void ConfirmationCard::give(CardAnswer answer) {
  if (model_.takes(answer)) answer_(answer);
}

bool ConfirmationCard::setStopped(bool stopped) {
  if (model_.stopped() == stopped) return false;
  model_.setStopped(stopped);
  for (QWidget* widget : allowing_) widget->setVisible(!stopped);
  if (auto note = model_.stopNote()) stopNote_->setText(qstr(*note));
  stopNote_->setVisible(stopped);
  return true;
}

}  // namespace nurlo::ui
