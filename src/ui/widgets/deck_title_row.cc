/*
 * Fills a single row: the name and client chip at the leading side, a stretch, then the buttons.
 * The model is worked out first from the count and the chat arguments, and the layout reads it for
 * the chip's words and for whether to add Chat. After construction only the count can change,
 * through setConnectedCount.
 */
#include "ui/widgets/deck_title_row.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "ui/design/brand.h"
#include "ui/widgets/deck_chip.h"
#include "ui/widgets/deck_icon_button.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/tint_label.h"

namespace nurlo::ui {

namespace {
// An empty callback is allowed and makes the click do nothing, where calling an empty
// std::function would throw. Destroying the context object ends the connection.
void runOnClick(QPushButton* button, QObject* context, std::function<void()> callback) {
  QObject::connect(button, &QPushButton::clicked, context, [callback = std::move(callback)] {
    if (callback) callback();
  });
}
}  // namespace

// Whether onChat is set is read in the initializer list, before the body moves it into the click
// handler.
DeckTitleRow::DeckTitleRow(const DeckTheme& theme, int connectedCount, std::function<void()> onSettings,
                           std::function<void()> onHelp, bool chatAvailable, std::function<void()> onChat,
                           QWidget* parent)
    : DeckSurfaceFrame(theme, SurfaceShape::rect, 0, false, parent),
      model_(connectedCount, chatAvailable, static_cast<bool>(onChat)) {
  setObjectName("deckTitleRow");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(78, 16, 22, 16);
  row->setSpacing(12);
  auto* name = new TintLabel(Brand::shortName, FontSpec{TextStyle::title3, FontWeight::bold}, theme.textPrimary);
  name->setObjectName("productName");
  row->addWidget(name);
  chip_ = new DeckChip(theme, model_.chipText, "personalhotspot");
  row->addWidget(chip_);
  row->addStretch(1);
  if (model_.showsChat) {
    auto* chat = new QPushButton("Chat");
    chat->setObjectName("chat");
    chat->setToolTip("Chat on this Mac");
    chat->setAccessibleName("Chat");
    chat->setDefault(true);  // the prominent form
    chat->setMinimumHeight(30);
    runOnClick(chat, this, std::move(onChat));
    row->addWidget(chat);
  }
  auto* help = new DeckIconButton(theme, "questionmark.circle", "Help", "Help");
  help->setObjectName("help");
  runOnClick(help, this, std::move(onHelp));
  row->addWidget(help);
  auto* settings = new DeckIconButton(theme, "gearshape", "Settings", "Account");
  settings->setObjectName("settings");
  runOnClick(settings, this, std::move(onSettings));
  row->addWidget(settings);
}

// Updates the model and the chip together, so model() keeps matching what is shown.
void DeckTitleRow::setConnectedCount(int connectedCount) {
  model_.chipText = DeckTitleRowModel::clientCountText(connectedCount);
  chip_->setText(model_.chipText);
}

}  // namespace nurlo::ui
