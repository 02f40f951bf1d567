#include "ui/widgets/clients_screen.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/widgets/accessible_name.h"
#include "ui/widgets/deck_surface_frame.h"
#include "ui/widgets/line_clamp_label.h"
#include "ui/widgets/qt_animation_clock.h"
#include "ui/widgets/qt_clipboard.h"
#include "ui/widgets/menu_tool_button.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/tint_label.h"

namespace nurlo::ui {

namespace {

using Tone = ClientsScreenModel::Tone;

// A filled circle: a client's state at a glance.
class Dot : public QWidget {
 public:
  Dot(int diameter, Rgb color) : color_(color) {
    setFixedSize(diameter, diameter);
    setObjectName("stateDot");
  }
  QColor color() const { return toQColor(color_); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(color_));
    painter.drawEllipse(QRectF(rect()));
  }

 private:
  Rgb color_;
};

Rgb toneColor(Tone tone, const DeckTheme& theme) {
  switch (tone) {
    case Tone::good: return theme.good;
    case Tone::warn: return theme.warn;
    case Tone::tertiary: return theme.textTertiary;
    case Tone::bad: return theme.bad;
  }
  return theme.textTertiary;
}

QPushButton* button(const std::string& title, const char* name, TextStyle style) {
  auto* button = new QPushButton(qstr(title));
  button->setObjectName(name);
  button->setAccessibleName(qstr(title));
  button->setFont(toQFont(FontSpec{style}));
  button->setAutoDefault(false);
  return button;
}

}  // namespace

ClientsScreen::ClientsScreen(kit::AgentService& service, const DeckTheme& theme, Clipboard* clipboard,
                             AnimationClock* clock, QWidget* parent)
    : QWidget(parent), service_(service), theme_(theme) {
  setObjectName("clientsScreen");
  model_ = std::make_unique<ClientsScreenModel>(service, clipboard != nullptr ? *clipboard : QtClipboard::shared(),
                                                clock != nullptr ? *clock : QtAnimationClock::shared());
  model_->onChange = [this] { refresh(); };

  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(16);

  auto* summaryPanel = new DeckSurfaceFrame(theme, SurfaceShape::roundedRect, 18, false);
  summaryPanel->setObjectName("summary");
  auto* summaryColumn = new QVBoxLayout(summaryPanel);
  summaryColumn->setContentsMargins(16, 16, 16, 16);
  summaryColumn->setSpacing(12);
  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(4);
  auto* title = new TintLabel(ClientsScreenModel::kTitle, FontSpec{TextStyle::title2, FontWeight::semibold},
                              theme.textPrimary);
  title->setObjectName("title");
  titles->addWidget(title);
  summary_ = new TintLabel("", FontSpec{TextStyle::callout}, theme.textSecondary);
  summary_->setObjectName("summaryLine");
  titles->addWidget(summary_);
  header->addLayout(titles);
  header->addStretch(1);
  connectAll_ = button("Connect all", "connectAll", TextStyle::body);
  connectAll_->setDefault(true);  // the prominent form
  connectAll_->setMinimumHeight(32);
  connect(connectAll_, &QPushButton::clicked, this, [this] { model_->connectAll(); });
  header->addWidget(connectAll_, 0, Qt::AlignVCenter);
  summaryColumn->addLayout(header);

  endpoint_ = new DeckSurfaceFrame(theme, SurfaceShape::roundedRect, 12, false);
  endpoint_->setObjectName("endpoint");
  auto* endpointRow = new QHBoxLayout(endpoint_);
  endpointRow->setContentsMargins(10, 10, 10, 10);
  endpointRow->setSpacing(10);
  endpointRow->addWidget(new Dot(8, theme.good), 0, Qt::AlignVCenter);
  auto* endpointTexts = new QVBoxLayout;
  endpointTexts->setSpacing(2);
  endpointTexts->addWidget(
      new TintLabel("MCP on this Mac", FontSpec{TextStyle::caption, FontWeight::semibold}, theme.textSecondary));
  address_ = new TintLabel("", FontSpec{TextStyle::callout, std::nullopt, true}, theme.textPrimary);
  address_->setObjectName("address");
  address_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  endpointTexts->addWidget(address_);
  endpointRow->addLayout(endpointTexts);
  endpointRow->addStretch(1);
  copy_ = button("Copy", "copy", TextStyle::caption);
  connect(copy_, &QPushButton::clicked, this, [this] { model_->copyEndpoint(); });
  endpointRow->addWidget(copy_, 0, Qt::AlignVCenter);
  summaryColumn->addWidget(endpoint_);
  column_->addWidget(summaryPanel);

  banner_ = new DeckSurfaceFrame(theme, SurfaceShape::roundedRect, 12, false);
  banner_->setObjectName("banner");
  auto* bannerRow = new QHBoxLayout(banner_);
  bannerRow->setContentsMargins(12, 12, 12, 12);
  bannerText_ = new TintLabel("", FontSpec{TextStyle::callout}, theme.textSecondary);
  bannerText_->setObjectName("bannerText");
  bannerText_->setWordWrap(true);
  bannerRow->addWidget(bannerText_, 1);
  column_->addWidget(banner_);

  column_->addStretch(1);  // keeps everything at the top

  subscription_ = service_.subscribe([this] {
    model_->reconcile();
    refresh();
  });
  refresh();
}

ClientsScreen::~ClientsScreen() {
  service_.unsubscribe(subscription_);
  model_->onChange = nullptr;
}

void ClientsScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  model_->appear();
  refresh();
}

std::string ClientsScreen::listKey() const {
  // Everything the list draws; the list is rebuilt only when this changes,
  // so an open menu or picker survives unrelated publications.
  std::string key;
  for (const auto& client : model_->ranked()) {
    key += client.id + '\x1f' + client.name + '\x1f' + model_->statusLine(client) + '\x1f' +
           ClientsScreenModel::badgeWord(client) + '\x1f' +
           std::to_string(static_cast<int>(ClientsScreenModel::statusTone(client))) + '\x1f' +
           ClientsScreenModel::primaryTitle(client).value_or("-") + '\x1f' +
           std::to_string(ClientsScreenModel::moreMenu(client).size()) + '\x1e';
  }
  for (const auto& model : model_->ollamaModels()) key += model + '\x1f';
  key += '\x1e' + model_->ollamaModel();
  return key;
}

void ClientsScreen::refresh() {
  summary_->setText(qstr(model_->summaryLine()));
  connectAll_->setEnabled(model_->connectAllEnabled());
  endpoint_->setVisible(model_->showsEndpoint());
  address_->setText(qstr(model_->endpoint()));
  copy_->setText(qstr(model_->copyTitle()));
  setAccessibleNameIfChanged(*copy_, qstr(model_->copyTitle()));
  const auto banner = model_->banner();
  banner_->setVisible(banner.has_value());
  bannerText_->setText(qstr(banner.value_or("")));

  const std::string key = listKey();
  if (list_ != nullptr && key == shownKey_) return;
  shownKey_ = key;
  if (list_ != nullptr) {
    // Later: the refresh may run inside a click of one of its buttons.
    list_->hide();
    list_->deleteLater();
  }
  list_ = new QWidget;
  list_->setObjectName("clientList");
  auto* sections = new QVBoxLayout(list_);
  sections->setContentsMargins(0, 0, 0, 0);
  sections->setSpacing(16);
  for (const auto& [title, clients] : {std::pair{"On", model_->online()}, std::pair{"Off", model_->offline()}}) {
    if (clients.empty()) continue;
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("section") + title);
    auto* rows = new QVBoxLayout(section);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    auto* heading = new TintLabel(title, FontSpec{TextStyle::headline}, theme_.textPrimary);
    heading->setObjectName("sectionTitle");
    rows->addWidget(heading);
    for (const auto& client : clients) rows->addWidget(clientRow(client));
    sections->addWidget(section);
  }
  if (model_->showsNoClients()) {
    auto* none = new TintLabel(ClientsScreenModel::kNoClients, FontSpec{TextStyle::callout}, theme_.textSecondary);
    none->setObjectName("noClients");
    sections->addWidget(none);
  }
  column_->insertWidget(column_->count() - 1, list_);
}

QWidget* ClientsScreen::clientRow(const kit::MCPClient& client) {
  const Rgb color = toneColor(ClientsScreenModel::statusTone(client), theme_);
  auto* row = new DeckSurfaceFrame(theme_, SurfaceShape::roundedRect, 14, false);
  row->setObjectName("clientRow");
  row->setProperty("clientId", qstr(client.id));
  row->setAccessibleName(qstr(client.name));
  auto* rowColumn = new QVBoxLayout(row);
  rowColumn->setContentsMargins(14, 14, 14, 14);
  rowColumn->setSpacing(10);
  auto* line = new QHBoxLayout;
  line->setSpacing(12);
  line->addWidget(new Dot(10, color), 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* name = new TintLabel(client.name, FontSpec{TextStyle::callout, FontWeight::semibold}, theme_.textPrimary);
  name->setObjectName("clientName");
  texts->addWidget(name);
  auto* status = new LineClampLabel(qstr(model_->statusLine(client)), toQFont(FontSpec{TextStyle::caption}),
                                    toQColor(theme_.textSecondary), 2);
  status->setObjectName("statusLine");
  status->setAccessibleName(status->text());
  texts->addWidget(status);
  line->addLayout(texts, 1);
  line->addSpacing(8);

  auto* badge = new DeckSurfaceFrame(theme_, SurfaceShape::capsule, 0, false);
  badge->setObjectName("badge");
  auto* badgeRow = new QHBoxLayout(badge);
  badgeRow->setContentsMargins(8, 4, 8, 4);
  auto* badgeWord =
      new TintLabel(ClientsScreenModel::badgeWord(client), FontSpec{TextStyle::caption, FontWeight::semibold}, color);
  badgeWord->setObjectName("badgeWord");
  badgeRow->addWidget(badgeWord);
  line->addWidget(badge, 0, Qt::AlignVCenter);

  if (const auto title = ClientsScreenModel::primaryTitle(client)) {
    auto* primary = button(*title, "primaryAction", TextStyle::caption);
    primary->setDefault(ClientsScreenModel::primaryIsProminent(client));
    connect(primary, &QPushButton::clicked, this, [this, client] { model_->runPrimary(client); });
    line->addWidget(primary, 0, Qt::AlignVCenter);
  }

  const auto items = ClientsScreenModel::moreMenu(client);
  if (!items.empty()) {
    auto* more = new MenuToolButton;
    more->setObjectName("more");
    more->setAccessibleName("More");
    more->setToolTip("More");
    more->setProperty("symbolName", "ellipsis");
    more->setFont(symbolFont(pointSize(TextStyle::body)));
    more->setText(symbolText("ellipsis"));
    more->setMinimumSize(22 + 8, 16 + 8);
    auto* menu = new QMenu(more);
    menu->setObjectName("moreMenu");
    for (const auto item : items) {
      auto* action = menu->addAction(qstr(ClientsScreenModel::menuTitle(item)));
      connect(action, &QAction::triggered, this, [this, client, item] { model_->runMenuItem(client, item); });
    }
    more->setMenu(menu);
    line->addWidget(more, 0, Qt::AlignVCenter);
  }
  rowColumn->addLayout(line);
  if (ClientsScreenModel::showsModelPicker(client)) rowColumn->addWidget(modelPicker());
  return row;
}

QWidget* ClientsScreen::modelPicker() {
  auto* picker = new QWidget;
  picker->setObjectName("modelPicker");
  auto* row = new QHBoxLayout(picker);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(new TintLabel("Model", FontSpec{TextStyle::caption, FontWeight::semibold}, theme_.textSecondary));
  const auto models = model_->ollamaModels();
  if (models.empty()) {
    auto* none = new TintLabel(ClientsScreenModel::kNoModels, FontSpec{TextStyle::caption}, theme_.warn);
    none->setObjectName("noModels");
    row->addWidget(none);
  } else {
    auto* choice = new QComboBox;
    choice->setObjectName("modelChoice");
    choice->setAccessibleName("Model");
    choice->setMaximumWidth(260);
    for (const auto& model : models) choice->addItem(qstr(model), qstr(model));
    choice->setCurrentIndex(choice->findData(qstr(model_->ollamaModel())));
    connect(choice, &QComboBox::activated, this, [this, choice](int index) {
      model_->chooseOllamaModel(choice->itemData(index).toString().toStdString());
    });
    row->addWidget(choice);
  }
  row->addStretch(1);
  return picker;
}

}  // namespace nurlo::ui
