#include "ui/widgets/on_device_chat_panel.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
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
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "ui/widgets/chat_message_view.h"
#include "ui/widgets/deck_surface.h"
#include "ui/widgets/deck_surface_frame.h"
#include "ui/widgets/qt_animation_clock.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/tint_label.h"

namespace nurlo::ui {

namespace {

using Row = OnDeviceChatPanelModel::Row;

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

// Messages' rows one under another, each as wide as the block, 8 points
// apart. A scroll area asks for the height at two widths in turn (the
// content's own and the viewport's), and a box layout keeps one: each ask
// laid every row of the conversation out again. The block keeps its height
// at the widths asked, until a row of it changes, so a new message lays out
// its own block and no other.
class MessageBlock : public QWidget {
 public:
  explicit MessageBlock(int spacing) : spacing_(spacing) {
    setObjectName("messageBlock");
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  void add(QWidget* row) {
    row->setParent(this);
    rows_.push_back(row);
    row->show();
    changed();
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    auto known = heights_.find(width);
    if (known != heights_.end()) return known->second;
    int height = 0;
    for (const QWidget* row : rows_) height += rowHeight(*row, width) + spacing_;
    height = std::max(0, height - spacing_);
    if (heights_.size() > 8) heights_.clear();
    heights_.emplace(width, height);
    return height;
  }
  // The widest row's own width, at the height the rows take there.
  QSize sizeHint() const override {
    if (!hint_) {
      const int width = widest(&QWidget::sizeHint);
      hint_ = QSize(width, heightForWidth(width));
    }
    return *hint_;
  }
  // As narrow as the widest row goes, but no taller than at its own width:
  // the scroll area keeps its content at least this tall, and the rows'
  // height at their least width, where their text wraps tallest, left room
  // to scroll far past the last row.
  QSize minimumSizeHint() const override {
    if (!least_) least_ = QSize(widest(&QWidget::minimumSizeHint), sizeHint().height());
    return *least_;
  }

 protected:
  bool event(QEvent* event) override {
    // A row's size changed (it shows another part of its message).
    if (event->type() == QEvent::LayoutRequest) changed();
    return QWidget::event(event);
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    place();
  }

 private:
  int widest(QSize (QWidget::*rowHint)() const) const {
    int width = 0;
    for (const QWidget* row : rows_) width = std::max(width, (row->*rowHint)().width());
    return width;
  }

  static int rowHeight(const QWidget& row, int width) {
    return row.hasHeightForWidth() ? row.heightForWidth(width) : row.sizeHint().height();
  }

  void changed() {
    heights_.clear();
    hint_.reset();
    least_.reset();
    updateGeometry();
    place();
  }

  void place() {
    int y = 0;
    for (QWidget* row : rows_) {
      const int height = rowHeight(*row, width());
      row->setGeometry(0, y, width(), height);
      y += height + spacing_;
    }
  }

  int spacing_;
  std::vector<QWidget*> rows_;
  mutable std::map<int, int> heights_;
  mutable std::optional<QSize> hint_;
  mutable std::optional<QSize> least_;
};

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
                   .onChange = [this] { refreshControls(); }});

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
  working_ = new QWidget;
  auto* workingLine = new QHBoxLayout(working_);
  workingLine->setContentsMargins(0, 0, 0, 0);
  auto* working = new TintLabel(OnDeviceChatPanelModel::kWorking, FontSpec{TextStyle::caption}, theme.textTertiary);
  working->setObjectName("working");
  workingLine->addWidget(working);
  workingLine->addStretch(1);
  working_->hide();
  rows_->addWidget(working_);
  rows_->addStretch(1);  // keeps the rows at the top
  scroll_->setWidget(rowsHost);
  column->addWidget(scroll_, 1);
  // Earlier rows come as the view nears the top, however it got there
  // (the wheel, the bar, Tab reaching the first row built).
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int) {
    if (!building_) buildEarlier();
  });

  composer_ = new QWidget;
  auto* composerMargin = new QVBoxLayout(composer_);
  composerMargin->setContentsMargins(12, 12, 12, 12);
  composerMargin->setSpacing(6);
  auto* box = new DeckSurfaceFrame(theme, SurfaceShape::roundedRect, 12, false);
  auto* composerRow = new QHBoxLayout(box);
  composerRow->setContentsMargins(10, 10, 10, 10);
  composerRow->setSpacing(8);
  field_ = new QLineEdit;
  field_->setObjectName("composerField");
  field_->setFrame(false);
  field_->setPlaceholderText("Open Mail, or write a note\u2026");
  field_->setAccessibleName("Message");
  field_->setMaxLength(OnDeviceChatPanelModel::kLongestDraft);
  connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { model_->setDraft(text.toStdString()); });
  connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
    draftCut_->setVisible(text.size() >= OnDeviceChatPanelModel::kLongestDraft);
  });
  connect(field_, &QLineEdit::returnPressed, this, [this] { model_->send(); });
  composerRow->addWidget(field_, 1);
  send_ = new QPushButton("Send");
  send_->setObjectName("send");
  send_->setAccessibleName("Send");
  send_->setDefault(true);  // the prominent form
  connect(send_, &QPushButton::clicked, this, [this] { model_->send(); });
  composerRow->addWidget(send_);
  composerMargin->addWidget(box);
  draftCut_ = new TintLabel(OnDeviceChatPanelModel::kDraftCut, FontSpec{TextStyle::caption}, theme.textSecondary);
  draftCut_->setObjectName("draftCut");
  draftCut_->setWordWrap(true);
  draftCut_->hide();
  composerMargin->addWidget(draftCut_);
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
  refreshControls();
}

void OnDeviceChatPanel::refreshControls() {
  const OnDeviceChatPanelModel& model = *model_;
  copy_->setVisible(model.showsCopy());
  copy_->setText(qstr(model.copyTitle()));
  copy_->setEnabled(model.copyEnabled());
  if (field_->text().toStdString() != model.draft()) field_->setText(qstr(model.draft()));
  send_->setEnabled(model.sendEnabled());
}

void OnDeviceChatPanel::rebuildRows() {
  const auto& messages = service_.onDeviceMessages();
  // While the rows shown end where the conversation did, a new message gets
  // a row of its own and those before it stay as they are, with the part
  // each shows: an exchange costs what it adds, not what came before it.
  const size_t shown = messageRows_.size();
  const size_t end = first_ + shown;
  const bool grew = messages.size() >= end && (shown == 0 || messages[end - 1].id == lastShown_);
  if (!grew) {
    // A row may be the sender of the signal that led here: hidden now,
    // deleted once control returns to the event loop.
    for (QWidget* block : blocks_) {
      rows_->removeWidget(block);
      block->hide();
      block->deleteLater();
    }
    blocks_.clear();
    messageRows_.clear();
  }
  // Shown anew: its last blocks only, at least a block's rows.
  if (messageRows_.empty()) {
    first_ = messages.size() > kBlockRows ? (messages.size() - kBlockRows) / kBlockRows * kBlockRows : 0;
  }
  for (size_t at = first_ + messageRows_.size(); at < messages.size(); ++at) {
    if (at % kBlockRows == 0 || blocks_.empty()) {
      auto* block = new MessageBlock(rows_->spacing());
      rows_->insertWidget(static_cast<int>(blocks_.size()), block);
      blocks_.push_back(block);
    }
    QWidget* view = messageRow(messages[at]);
    static_cast<MessageBlock*>(blocks_.back())->add(view);
    messageRows_.push_back(view);
  }
  working_->setVisible(model_->workingRow().has_value());
  const bool added = messages.size() != end || !grew;
  lastShown_ = messages.empty() ? kit::Uuid() : messages.back().id;
  // Only a new message scrolls; the working row coming or going does not.
  // The rows get their sizes in the next layout pass, so wait for it.
  if (added && !messageRows_.empty()) {
    dropFarRows();
    QWidget* last = messageRows_.back();
    QTimer::singleShot(0, last, [this, last] {
      scroll_->ensureWidgetVisible(last, 0, 0);
      // Rows shorter than the view leave it at the top.
      buildEarlier();
    });
  }
}

QWidget* OnDeviceChatPanel::messageRow(const kit::OnDeviceChatMessage& message) const {
  const Row row = OnDeviceChatPanelModel::messageRow(message);
  return new ChatMessageView(
      row.kind == Row::Kind::user ? ChatMessageView::Writer::user : ChatMessageView::Writer::assistant, row.text,
      theme_);
}

void OnDeviceChatPanel::buildEarlier() {
  const auto& messages = service_.onDeviceMessages();
  const size_t end = first_ + messageRows_.size();
  // Only over the conversation the rows show: a change not yet taken in
  // rebuilds them soon anyway.
  if (messageRows_.empty() || messages.size() < end || messages[end - 1].id != lastShown_) return;
  QScrollBar* bar = scroll_->verticalScrollBar();
  QWidget* content = scroll_->widget();
  building_ = true;
  while (first_ > 0 && bar->value() <= scroll_->viewport()->height()) {
    QWidget* kept = blocks_.front();
    const int was = kept->mapTo(content, QPoint(0, 0)).y();
    const size_t from = first_ - kBlockRows;
    auto* block = new MessageBlock(rows_->spacing());
    std::vector<QWidget*> made;
    for (size_t at = from; at < first_; ++at) {
      QWidget* view = messageRow(messages[at]);
      block->add(view);
      made.push_back(view);
    }
    rows_->insertWidget(0, block);
    block->show();  // a layout shows what it gets only later
    blocks_.insert(blocks_.begin(), block);
    messageRows_.insert(messageRows_.begin(), made.begin(), made.end());
    first_ = from;
    // Laid out now, and the view moved by what came above it, before
    // anything is drawn: the rows in view stay where they were.
    rows_->activate();
    QEvent resized(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(scroll_, &resized);
    bar->setValue(bar->value() + kept->mapTo(content, QPoint(0, 0)).y() - was);
  }
  building_ = false;
}

void OnDeviceChatPanel::dropFarRows() {
  while (blocks_.size() > kKeptBlocks) {
    QWidget* block = blocks_.front();
    // The keyboard's place stays, and the rows under it.
    if (block->isAncestorOf(QApplication::focusWidget())) break;
    rows_->removeWidget(block);
    block->hide();
    block->deleteLater();
    blocks_.erase(blocks_.begin());
    // Every block but the last holds a whole block's rows.
    messageRows_.erase(messageRows_.begin(), messageRows_.begin() + kBlockRows);
    first_ += kBlockRows;
  }
}

}  // namespace nurlo::ui
