#include "ui/widgets/on_device_chat_panel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/widgets/deck_surface.h"
#include "ui/widgets/deck_surface_frame.h"
#include "ui/widgets/qt_animation_clock.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/tint_label.h"

namespace nurlo::ui {

namespace {

using Row = OnDeviceChatPanelModel::Row;

// One message: its text as plain, selectable text on a filled rounded
// rectangle.
class Bubble : public QLabel {
 public:
  Bubble(const std::string& text, Rgb fill, Rgb textColor) : fill_(fill) {
    setText(qstr(text));
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setWordWrap(true);
    setFont(toQFont(FontSpec{TextStyle::callout}));
    setContentsMargins(10, 8, 10, 8);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, toQColor(textColor));
    p.setColor(QPalette::Text, toQColor(textColor));
    setPalette(p);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  // As wide as the text on one line; the row gives it less when the panel
  // is narrower, and it wraps there (a label alone would wrap at a guess).
  QSize sizeHint() const override {
    const QMargins margins = contentsMargins();
    const int width = fontMetrics().boundingRect(QRect(0, 0, 100000, 100000), 0, text()).width() + 1 +
                      margins.left() + margins.right();
    return {width, heightForWidth(width)};
  }
  // Narrower when it must be; its height then follows from its width.
  QSize minimumSizeHint() const override { return {std::min(sizeHint().width(), 60), sizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    {
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(toQColor(fill_));
      painter.drawPath(surfacePath(QRectF(rect()), SurfaceShape::roundedRect, 12));
    }
    QLabel::paintEvent(event);
  }

 private:
  Rgb fill_;
};

// A hairline across the panel.
class Divider : public QWidget {
 public:
  explicit Divider(Rgb color) : color_(color) { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), toQColor(color_.withOpacity(color_.opacity * 0.35)));
  }

 private:
  Rgb color_;
};

QPushButton* headerButton(const char* title, const char* name) {
  auto* button = new QPushButton(title);
  button->setObjectName(name);
  button->setAccessibleName(title);
  button->setFont(toQFont(FontSpec{TextStyle::callout}));
  button->setAutoDefault(false);
  return button;
}

}  // namespace

OnDeviceChatPanel::OnDeviceChatPanel(kit::AgentService& service, const DeckTheme& theme,
                                     std::function<void()> onClose, AnimationClock* clock, QWidget* parent)
    : QWidget(parent), service_(service), theme_(theme) {
  setObjectName("onDeviceChatPanel");
  // It lies over the screens: an opaque ground under its glass keeps their
  // text from showing through, and the mask rounds its corners.
  setAutoFillBackground(true);
  QPalette ground = palette();
  ground.setColor(QPalette::Window, toQColor(theme.windowTop.withOpacity(1)));
  setPalette(ground);
  const bool closable = static_cast<bool>(onClose);
  AnimationClock& timer = clock != nullptr ? *clock : QtAnimationClock::shared();
  model_ = std::make_unique<OnDeviceChatPanelModel>(
      service, OnDeviceChatPanelModel::Host{
                   .putOnClipboard = [](const std::string& text) { QGuiApplication::clipboard()->setText(qstr(text)); },
                   .schedule =
                       [&timer](std::chrono::milliseconds delay, std::function<void()> work) {
                         timer.schedule(std::chrono::duration<double>(delay).count(), std::move(work));
                       },
                   .onClose = std::move(onClose),
                   .onChange = [this] { refresh(); }});

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 12, 16, 12);
  header->setSpacing(10);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  auto* title = new TintLabel(OnDeviceChatPanelModel::kTitle, FontSpec{TextStyle::headline}, theme.textPrimary);
  title->setObjectName("title");
  titles->addWidget(title);
  caption_ = new TintLabel("", FontSpec{TextStyle::caption}, theme.textSecondary);
  caption_->setObjectName("caption");
  titles->addWidget(caption_);
  header->addLayout(titles);
  header->addStretch(1);
  copy_ = headerButton("Copy", "copy");
  connect(copy_, &QPushButton::clicked, this, [this] { model_->copyTranscript(); });
  header->addWidget(copy_);
  openSettings_ = headerButton("Open Settings", "openSettings");
  connect(openSettings_, &QPushButton::clicked, this, [this] { model_->openSettings(); });
  header->addWidget(openSettings_);
  if (closable) {
    auto* close = headerButton("Close", "close");
    connect(close, &QPushButton::clicked, this, [this] { model_->close(); });
    header->addWidget(close);
  }
  column->addLayout(header);
  column->addWidget(new Divider(theme.textTertiary));

  emptyState_ = new QWidget;
  emptyState_->setObjectName("emptyState");
  auto* empty = new QVBoxLayout(emptyState_);
  empty->setSpacing(6);
  empty->addStretch(1);
  empty->addSpacing(24);
  emptyLine_ = new TintLabel("", FontSpec{TextStyle::callout}, theme.textSecondary);
  emptyLine_->setObjectName("emptyLine");
  emptyLine_->setAlignment(Qt::AlignHCenter);
  emptyLine_->setWordWrap(true);
  empty->addWidget(emptyLine_);
  emptyHint_ = new TintLabel("", FontSpec{TextStyle::caption}, theme.textTertiary);
  emptyHint_->setObjectName("emptyHint");
  emptyHint_->setAlignment(Qt::AlignHCenter);
  empty->addWidget(emptyHint_);
  empty->addSpacing(24);
  empty->addStretch(1);
  column->addWidget(emptyState_, 1);

  scroll_ = new QScrollArea;
  scroll_->setObjectName("conversation");
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  auto* rowsHost = new QWidget;
  rowsHost->setAutoFillBackground(false);
  rows_ = new QVBoxLayout(rowsHost);
  rows_->setContentsMargins(16, 12, 16, 12);
  rows_->setSpacing(8);
  rows_->addStretch(1);  // keeps the rows at the top
  scroll_->setWidget(rowsHost);
  column->addWidget(scroll_, 1);

  composer_ = new QWidget;
  auto* composerMargin = new QHBoxLayout(composer_);
  composerMargin->setContentsMargins(12, 12, 12, 12);
  auto* box = new DeckSurfaceFrame(theme, SurfaceShape::roundedRect, 12, false);
  auto* composerRow = new QHBoxLayout(box);
  composerRow->setContentsMargins(10, 10, 10, 10);
  composerRow->setSpacing(8);
  field_ = new QLineEdit;
  field_->setObjectName("composerField");
  field_->setFrame(false);
  field_->setPlaceholderText("Open Mail, or write a note\u2026");
  field_->setAccessibleName("Message");
  connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { model_->setDraft(text.toStdString()); });
  connect(field_, &QLineEdit::returnPressed, this, [this] { model_->send(); });
  composerRow->addWidget(field_, 1);
  send_ = new QPushButton("Send");
  send_->setObjectName("send");
  send_->setAccessibleName("Send");
  send_->setDefault(true);  // the prominent form
  connect(send_, &QPushButton::clicked, this, [this] { model_->send(); });
  composerRow->addWidget(send_);
  composerMargin->addWidget(box);
  column->addWidget(composer_);

  subscription_ = service_.subscribe([this] { refresh(); });
  refresh();
}

OnDeviceChatPanel::~OnDeviceChatPanel() { service_.unsubscribe(subscription_); }

void OnDeviceChatPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintDeckSurface(painter, surfacePath(QRectF(rect()), SurfaceShape::roundedRect, 18), theme_);
}

void OnDeviceChatPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  setMask(QRegion(surfacePath(QRectF(rect()), SurfaceShape::roundedRect, 18).toFillPolygon().toPolygon()));
}

void OnDeviceChatPanel::focusComposer() {
  if (composer_->isVisible()) {
    field_->setFocus(Qt::OtherFocusReason);
  } else if (auto* close = findChild<QPushButton*>("close")) {
    close->setFocus(Qt::OtherFocusReason);
  }
}

void OnDeviceChatPanel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && model_->showsClose()) {
    model_->close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void OnDeviceChatPanel::refresh() {
  const OnDeviceChatPanelModel& model = *model_;
  caption_->setText(qstr(model.caption()));
  copy_->setVisible(model.showsCopy());
  copy_->setText(qstr(model.copyTitle()));
  copy_->setEnabled(model.copyEnabled());
  openSettings_->setVisible(!model.showsCopy());

  auto empty = model.emptyState();
  emptyState_->setVisible(empty.has_value());
  scroll_->setVisible(!empty.has_value());
  if (empty) {
    emptyLine_->setText(qstr(empty->line));
    emptyHint_->setVisible(empty->hint.has_value());
    emptyHint_->setText(qstr(empty->hint.value_or("")));
  }
  rebuildRows();

  composer_->setVisible(model.showsComposer());
  if (field_->text().toStdString() != model.draft()) field_->setText(qstr(model.draft()));
  send_->setEnabled(model.sendEnabled());
}

void OnDeviceChatPanel::rebuildRows() {
  std::vector<Row> rows = model_->rows();
  if (rows == shownRows_) return;
  while (rows_->count() > 1) {
    QLayoutItem* item = rows_->takeAt(0);
    delete item->widget();  // rows hold no controls that could be mid-signal
    delete item;
  }
  QWidget* last = nullptr;
  size_t messages = 0;
  for (const Row& row : rows) {
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (row.kind == Row::Kind::working) {
      auto* working = new TintLabel(row.text, FontSpec{TextStyle::caption}, theme_.textTertiary);
      working->setObjectName("working");
      layout->addWidget(working);
      layout->addStretch(1);
    } else {
      ++messages;
      bool user = row.kind == Row::Kind::user;
      auto* bubble =
          new Bubble(row.text, user ? theme_.accent.withOpacity(0.16) : theme_.chip, theme_.textPrimary);
      bubble->setObjectName(user ? "userBubble" : "assistantBubble");
      if (user) {
        layout->addSpacing(80);
        layout->addStretch(1);
        layout->addWidget(bubble);
      } else {
        layout->addWidget(bubble);
        layout->addStretch(1);
        layout->addSpacing(80);
      }
      last = line;
    }
    rows_->insertWidget(rows_->count() - 1, line);
    line->show();  // a layout shows late-added widgets only on the next event loop pass
  }
  shownRows_ = std::move(rows);
  // Only a new message scrolls; the working row coming or going does not.
  // The rows get their sizes in the next layout pass, so wait for it.
  if (messages != shownMessages_ && last != nullptr) {
    QTimer::singleShot(0, last, [this, last] { scroll_->ensureWidgetVisible(last, 0, 0); });
  }
  shownMessages_ = messages;
}

}  // namespace nurlo::ui
