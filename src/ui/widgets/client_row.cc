/*
 * Builds the widgets of one client's row once, empty, and fills them again from a fresh copy of
 * the client on each call of present(). What the row shows comes from ClientsScreenModel's answers
 * about that copy, and its clicks, menu items and model choices go back to the same model. The
 * handlers read the stored copy when they fire, so present() never has to connect the primary
 * button again. The menu and the model list are compared with what they last held before they are
 * rebuilt.
 */
#include "ui/widgets/client_row.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/widgets/accessible_name.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/line_clamp_label.h"
#include "ui/widgets/menu_tool_button.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/state_dot.h"
#include "ui/widgets/tint_label.h"

namespace nurlo::ui {

namespace {

// The most a client's name takes of its row, beside its badge and buttons.
constexpr int kWidestName = 480;

using Tone = ClientsScreenModel::Tone;

// The return after the switch serves a value outside the four tones, which gets the quiet tertiary
// colour.
Rgb toneColor(Tone tone, const DeckTheme& theme) {
  switch (tone) {
    case Tone::good: return theme.good;
    case Tone::warn: return theme.warn;
    case Tone::tertiary: return theme.textTertiary;
    case Tone::bad: return theme.bad;
  }
  return theme.textTertiary;
}

// Keeps the spoken name equal to the title. The primary button is built with neither, so its first
// name comes from here.
void setTextIfChanged(QAbstractButton& button, const QString& text) {
  if (button.text() != text) button.setText(text);
  setAccessibleNameIfChanged(button, text);
}

}  // namespace

ClientRow::ClientRow(ClientsScreenModel& model, const DeckTheme& theme, QWidget* parent)
    : DeckSurfaceFrame(theme, SurfaceShape::roundedRect, 14, false, parent), model_(model), theme_(theme) {
  setObjectName("clientRow");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(10);
  auto* line = new QHBoxLayout;
  line->setSpacing(12);
  dot_ = new StateDot(10, theme.textTertiary);
  line->addWidget(dot_, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  name_ = new ElidedLabel("", FontSpec{TextStyle::callout, FontWeight::semibold}, theme.textPrimary, kWidestName);
  name_->setObjectName("clientName");
  texts->addWidget(name_);
  status_ = new LineClampLabel("", toQFont(FontSpec{TextStyle::caption}), toQColor(theme.textSecondary), 2);
  status_->setObjectName("statusLine");
  texts->addWidget(status_);
  // The stretch of 1 gives the texts the width left over, which holds the badge and buttons at the
  // trailing edge.
  line->addLayout(texts, 1);
  line->addSpacing(8);

  auto* badge = new DeckSurfaceFrame(theme, SurfaceShape::capsule, 0, false);
  badge->setObjectName("badge");
  auto* badgeRow = new QHBoxLayout(badge);
  badgeRow->setContentsMargins(8, 4, 8, 4);
  badgeWord_ = new TintLabel("", FontSpec{TextStyle::caption, FontWeight::semibold}, theme.textTertiary);
  badgeWord_->setObjectName("badgeWord");
  badgeRow->addWidget(badgeWord_);
  line->addWidget(badge, 0, Qt::AlignVCenter);

  primary_ = new QPushButton;
  primary_->setObjectName("primaryAction");
  primary_->setFont(toQFont(FontSpec{TextStyle::caption}));
  // In a dialog a push button would otherwise turn default on taking the focus; here setDefault()
  // in present() decides it.
  primary_->setAutoDefault(false);
  connect(primary_, &QPushButton::clicked, this, [this] {
    if (client_) model_.runPrimary(*client_);
  });
  line->addWidget(primary_, 0, Qt::AlignVCenter);

  auto* more = new MenuToolButton;
  more_ = more;
  more_->setObjectName("more");
  more_->setAccessibleName("More");
  more_->setToolTip("More");
  more_->setProperty("symbolName", "ellipsis");
  more_->setFont(symbolFont(pointSize(TextStyle::body)));
  more_->setText(symbolText("ellipsis"));
  more_->setMinimumSize(22 + 8, 16 + 8);
  // setMenu() does not take ownership of a menu, so the button is made its parent and deletes it.
  menu_ = new QMenu(more_);
  menu_->setObjectName("moreMenu");
  more_->setMenu(menu_);
  line->addWidget(more_, 0, Qt::AlignVCenter);
  column->addLayout(line);

  // The picker is a widget of its own so that one setVisible() hides all of it, and a hidden
  // widget takes no room in the column.
  picker_ = new QWidget;
  picker_->setObjectName("modelPicker");
  auto* pickerRow = new QHBoxLayout(picker_);
  pickerRow->setContentsMargins(0, 0, 0, 0);
  pickerRow->setSpacing(8);
  pickerRow->addWidget(new TintLabel("Model", FontSpec{TextStyle::caption, FontWeight::semibold}, theme.textSecondary));
  noModels_ = new TintLabel(ClientsScreenModel::kNoModels, FontSpec{TextStyle::caption}, theme.warn);
  noModels_->setObjectName("noModels");
  pickerRow->addWidget(noModels_);
  choice_ = new QComboBox;
  choice_->setObjectName("modelChoice");
  choice_->setAccessibleName("Model");
  choice_->setMaximumWidth(260);
  // activated comes only from the user's choice, not from setCurrentIndex(), so presentPicker()
  // can select an entry without writing back to the model.
  connect(choice_, &QComboBox::activated, this, [this](int index) {
    model_.chooseOllamaModel(choice_->itemData(index).toString().toStdString());
  });
  pickerRow->addWidget(choice_);
  pickerRow->addStretch(1);
  column->addWidget(picker_);
}

void ClientRow::present(const kit::MCPClient& client) {
  client_ = client;
  setProperty("clientId", qstr(client.id));
  setAccessibleNameIfChanged(*this, qstr(client.name));
  const Rgb color = toneColor(ClientsScreenModel::statusTone(client), theme_);
  dot_->setColor(color);
  name_->setText(qstr(client.name));
  status_->setText(qstr(model_.statusLine(client)));
  badgeWord_->setText(qstr(ClientsScreenModel::badgeWord(client)));
  badgeWord_->setTint(color);

  // The button stays while the row has one, whatever it reads, so the
  // keyboard on "Connect" is still on it as "Fix" or "Restart".
  const auto title = ClientsScreenModel::primaryTitle(client);
  // Without a title the button keeps its old text and is only hidden.
  if (title) {
    setTextIfChanged(*primary_, qstr(*title));
    primary_->setDefault(ClientsScreenModel::primaryIsProminent(client));
  }
  primary_->setVisible(title.has_value());

  presentMenu(ClientsScreenModel::moreMenu(client));
  const bool picks = ClientsScreenModel::showsModelPicker(client);
  picker_->setVisible(picks);
  if (picks) presentPicker();
}

// Visibility is set before the early return. Both the remembered items and the menu start empty,
// so a first call with no items rightly builds nothing.
void ClientRow::presentMenu(const std::vector<ClientsScreenModel::MenuItem>& items) {
  more_->setVisible(!items.empty());
  // Remade only when its items change, so a menu open through a refresh
  // stays open.
  if (items == menuItems_) return;
  menuItems_ = items;
  menu_->clear();
  for (const auto item : items) {
    auto* action = menu_->addAction(qstr(ClientsScreenModel::menuTitle(item)));
    connect(action, &QAction::triggered, this, [this, item] {
      if (client_) model_.runMenuItem(*client_, item);
    });
  }
}

// Shows either the note or the list, never both. The selection is matched to the model on each
// call, even when the list is unchanged.
void ClientRow::presentPicker() {
  const auto models = model_.ollamaModels();
  noModels_->setVisible(models.empty());
  choice_->setVisible(!models.empty());
  if (pickerModels_ != models) {
    // Remade only when the list changes, so a list open through a refresh
    // stays open.
    pickerModels_ = models;
    // Clearing moves the index to -1 and the first item added moves it to 0; neither passing value
    // is announced.
    const QSignalBlocker quiet(choice_);
    choice_->clear();
    for (const auto& model : models) choice_->addItem(qstr(model), qstr(model));
  }
  // findData() gives -1 for a model not in the list, which leaves nothing selected. With models a
  // and b and b chosen, a refill stops at index 0 and this moves it to 1.
  const int chosen = choice_->findData(qstr(model_.ollamaModel()));
  if (choice_->currentIndex() != chosen) choice_->setCurrentIndex(chosen);
}

}  // namespace nurlo::ui
