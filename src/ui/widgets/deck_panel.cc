#include "ui/widgets/deck_panel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/components/button_look.h"
#include "ui/components/deck_panel_model.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/tint_label.h"

namespace nurlo::ui {

DeckPanel::DeckPanel(const DeckTheme& theme, std::string_view title, QWidget* content, std::string_view actionTitle,
                     std::function<void()> action, QWidget* parent)
    : DeckSurfaceFrame(theme, SurfaceShape::roundedRect, 18, false, parent) {
  setObjectName("deckPanel");
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);

  auto* header = new QHBoxLayout;
  auto* titleLabel = new TintLabel(title, FontSpec{TextStyle::headline}, theme.textPrimary);
  titleLabel->setObjectName("panelTitle");
  header->addWidget(titleLabel);
  header->addStretch(1);
  if (DeckPanelModel::showsHeaderButton(actionTitle, static_cast<bool>(action))) {
    auto* button = new QPushButton(qstr(actionTitle));
    button->setObjectName("panelAction");
    button->setFont(toQFont(FontSpec{TextStyle::callout}));
    QPalette p = button->palette();
    p.setColor(QPalette::ButtonText, toQColor(buttonLook(ButtonStyle::panelAction, theme).ink));
    button->setPalette(p);
    connect(button, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
    header->addWidget(button);
  }
  column->addLayout(header);
  // Content that takes the width offered fills the panel: its text then
  // wraps at the width the layout measured its height at. Other content
  // keeps its own width at the leading edge.
  const bool fills = content->sizePolicy().expandingDirections() & Qt::Horizontal;
  column->addWidget(content, 0, fills ? Qt::Alignment() : Qt::AlignLeading);
}

}  // namespace nurlo::ui
