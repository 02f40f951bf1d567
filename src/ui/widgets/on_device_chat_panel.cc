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
#include <map>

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
  shown_ = std::make_unique<KeyedChildren<std::string, QWidget>>(rows_);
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
  // A message's row is kept while it is shown, with the part it shows: a
  // new message costs its own row alone.
  std::map<std::string, const Row*> byId;
  std::vector<std::string> ids;
  for (const Row& row : rows) {
    byId.emplace(row.id, &row);
    ids.push_back(row.id);
  }
  shown_->reconcile(
      ids,
      [&](const std::string& id) -> QWidget* {
        const Row& row = *byId.at(id);
        if (row.kind != Row::Kind::working) {
          return new ChatMessageView(
              row.kind == Row::Kind::user ? ChatMessageView::Writer::user : ChatMessageView::Writer::assistant,
              row.text, theme_);
        }
        auto* line = new QWidget;
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* working = new TintLabel(row.text, FontSpec{TextStyle::caption}, theme_.textTertiary);
        working->setObjectName("working");
        layout->addWidget(working);
        layout->addStretch(1);
        return line;
      },
      [](QWidget&, int) {});
  size_t messages = 0;
  QWidget* last = nullptr;
  for (const Row& row : rows) {
    if (row.kind == Row::Kind::working) continue;
    ++messages;
    last = shown_->find(row.id);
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
