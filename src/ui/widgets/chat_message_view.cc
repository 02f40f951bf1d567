#include "ui/widgets/chat_message_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QVBoxLayout>
#include <cmath>
#include <map>
#include <memory>
#include <optional>

#include "ui/components/button_look.h"
#include "ui/widgets/deck_surface.h"
#include "ui/widgets/part_step_button.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/tint_label.h"

namespace nurlo::ui {

// The shown part as plain, selectable text on a filled rounded rectangle.
// Lines wrap between words and, where one word is wider than the bubble,
// inside it. The bubble is as tall as its text at the width it is given and
// never scrolls itself; a wheel turned over it scrolls the conversation.
class ChatMessageView::Bubble : public QTextEdit {
 public:
  Bubble(Rgb fill, Rgb textColor) : fill_(fill) {
    setFont(toQFont(FontSpec{TextStyle::callout}));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setTabChangesFocus(true);
    // The viewport would stand in for the text and be read out unnamed.
    viewport()->setFocusProxy(nullptr);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    QPalette p = palette();
    p.setColor(QPalette::Text, toQColor(textColor));
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  void showText(const QString& text) {
    setPlainText(text);
    pad(*document());
    heights_.clear();
    natural_.reset();
    updateGeometry();
  }

  // As wide as the text's longest line; the row gives it less when the
  // panel is narrower, and it wraps there.
  QSize sizeHint() const override {
    if (!natural_) {
      std::unique_ptr<QTextDocument> copy(laidOut(-1));
      natural_ = static_cast<int>(std::ceil(copy->idealWidth())) + 1;
    }
    return {*natural_, heightForWidth(*natural_)};
  }
  // Narrower when it must be; its height then follows from its width.
  QSize minimumSizeHint() const override { return {std::min(sizeHint().width(), 60), sizeHint().height()}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    auto known = heights_.find(width);
    if (known != heights_.end()) return known->second;
    std::unique_ptr<QTextDocument> copy(laidOut(width));
    const int height = static_cast<int>(std::ceil(copy->size().height()));
    if (heights_.size() > 8) heights_.clear();
    heights_.emplace(width, height);
    return height;
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    {
      QPainter painter(viewport());
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(toQColor(fill_));
      painter.drawPath(surfacePath(QRectF(viewport()->rect()), SurfaceShape::roundedRect, 12));
    }
    QTextEdit::paintEvent(event);
  }

 private:
  static constexpr int kPadX = 10;
  static constexpr int kPadY = 8;

  static void pad(QTextDocument& document) {
    document.setDocumentMargin(0);
    QTextFrameFormat format = document.rootFrame()->frameFormat();
    format.setLeftMargin(kPadX);
    format.setRightMargin(kPadX);
    format.setTopMargin(kPadY);
    format.setBottomMargin(kPadY);
    document.rootFrame()->setFrameFormat(format);
  }

  // A copy of the text laid out `width` wide, or on unbroken lines.
  QTextDocument* laidOut(int width) const {
    QTextDocument* copy = document()->clone();
    copy->setDefaultFont(font());
    copy->setDefaultTextOption(document()->defaultTextOption());
    pad(*copy);
    copy->setTextWidth(width);
    return copy;
  }

  Rgb fill_;
  mutable std::map<int, int> heights_;
  mutable std::optional<int> natural_;
};

ChatMessageView::ChatMessageView(Writer writer, std::string text, const DeckTheme& theme, QWidget* parent)
    : QWidget(parent), parts_(std::move(text)) {
  const bool user = writer == Writer::user;
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  bubble_ = new Bubble(user ? theme.accent.withOpacity(0.16) : theme.chip, theme.textPrimary);
  bubble_->setObjectName(user ? "userBubble" : "assistantBubble");
  bubble_->setAccessibleName(user ? "You" : "Mac");
  bubble_->showText(qstr(parts_.part(0)));
  column->addWidget(bubble_);
  const Qt::Alignment side = user ? Qt::AlignTrailing : Qt::AlignLeading;
  if (parts_.count() > 1) {
    auto* steps = new QHBoxLayout;
    steps->setContentsMargins(0, 0, 0, 0);
    steps->setSpacing(12);
    where_ = new TintLabel(*parts_.where(0), FontSpec{TextStyle::caption}, theme.textSecondary);
    where_->setObjectName("messagePart");
    // Wrapped, the line leaves the bubble's row as narrow as the panel.
    where_->setWordWrap(true);
    steps->addWidget(where_, 0, Qt::AlignVCenter);
    const QColor ink = toQColor(buttonLook(ButtonStyle::link, theme).ink);
    auto step = [&](const char* title) {
      auto* button = partStepButton(title, title, toQFont(FontSpec{TextStyle::caption}), ink);
      button->setAutoDefault(false);
      steps->addWidget(button, 0, Qt::AlignVCenter);
      return button;
    };
    earlier_ = step("Earlier part");
    later_ = step("Later part");
    earlier_->setEnabled(false);
    connect(earlier_, &QPushButton::clicked, this, [this] {
      if (shown_ > 0) showPart(shown_ - 1);
    });
    connect(later_, &QPushButton::clicked, this, [this] { showPart(shown_ + 1); });
    column->addLayout(steps);
    column->setAlignment(steps, side);
  }
  if (user) {
    row->addSpacing(80);
    row->addStretch(1);
    row->addLayout(column);
  } else {
    row->addLayout(column);
    row->addStretch(1);
    row->addSpacing(80);
  }
}

QWidget* ChatMessageView::bubble() const { return bubble_; }

void ChatMessageView::showPart(size_t index) {
  if (index >= parts_.count() || index == shown_) return;
  shown_ = index;
  bubble_->showText(qstr(parts_.part(index)));
  where_->setText(qstr(*parts_.where(index)));
  // The keyboard stays on the step pressed until it leads nowhere.
  QWidget* focused = QApplication::focusWidget();
  earlier_->setEnabled(index > 0);
  later_->setEnabled(index + 1 < parts_.count());
  if ((focused == earlier_ && !earlier_->isEnabled()) || (focused == later_ && !later_->isEnabled())) {
    bubble_->setFocus(Qt::OtherFocusReason);
  }
}

}  // namespace nurlo::ui
